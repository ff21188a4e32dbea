// The header strip of the main window (651 x 54), laid over the top of the
// page stack: modem activity indicator, battery and reception gauges, the
// hide button and the new-message button. The connection page drives the
// indicator and the gauges, incoming messages show the new-message button.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QWidget>

namespace varkul::ui {

class HeaderStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 651;
    static constexpr int kHeight = 54;
    // Horizontal positions of the three activity dots inside the strip; the
    // marker `imo` moves between them.
    static constexpr int kDotX[3] = {568, 590, 612};
    static constexpr int kDotY = 14;
    static constexpr int kDotSize = 14;

    explicit HeaderStrip(QWidget* parent = nullptr);

    // Activity indicator: three grey dots always, three lit dots `sa1`..`sa3`
    // and the marker `imo` shown only while connected (all hidden at start).
    QLabel* grey[3] = {};
    QLabel* sa1 = nullptr;
    QLabel* sa2 = nullptr;
    QLabel* sa3 = nullptr;
    QLabel* imo = nullptr;

    // Levels 0..100: `Gauge2` battery ("منبع تغذیه"), `Gauge1` reception ("وضعیت آنتن").
    QProgressBar* Gauge1 = nullptr;
    QProgressBar* Gauge2 = nullptr;
    QLabel* receptionLabel = nullptr;
    QLabel* batteryLabel = nullptr;

    // Hide button (hint "مخفی نمودن برنامه") and new-message button
    // (hint "دریافت پیام جدید", hidden at start).
    QToolButton* SpeedButton8 = nullptr;
    QToolButton* SpeedButton10 = nullptr;

    // Moves the marker under dot n (0, 1 or 2).
    void placeMarker(int n);
    // Index of the dot the marker is under.
    int markerDot() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap background_;
};

}  // namespace varkul::ui
