// The first sheet of an .xlsx or .ods file (liborcus) or an .xls file (libfreexl) as
// rows of text cells. Numbers become their shortest decimal text ("9121234567").
#include "MemberImport.h"

#include <QFile>
#include <QMap>

#include <freexl.h>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

namespace contacts::import {

namespace {

namespace ss = orcus::spreadsheet;

QString numberText(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

// Collects the cells of the first sheet; every other sheet is ignored.
struct Cells {
    std::vector<std::vector<QString>> rows;
    void set(ss::row_t r, ss::col_t c, QString v)
    {
        if (r < 0 || c < 0 || c > 1000)
            return;
        if (size_t(r) >= rows.size())
            rows.resize(size_t(r) + 1);
        auto& row = rows[size_t(r)];
        if (size_t(c) >= row.size())
            row.resize(size_t(c) + 1);
        row[size_t(c)] = std::move(v);
    }
    Table table()
    {
        Table t;
        t.rows.reserve(qsizetype(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
            QStringList cells(rows[r].begin(), rows[r].end());
            bool blank = true;
            for (const QString& c : cells)
                blank = blank && c.trimmed().isEmpty();
            if (blank)
                continue;
            t.rows.append(cells);
            t.rowNumbers.append(int(r + 1));
        }
        rows.clear();
        if (t.rows.isEmpty())
            t.error = msg::EmptyFile;
        return t;
    }
};

class SharedStrings : public ss::iface::import_shared_strings {
public:
    std::vector<QString> strings;
    QString segments;
    size_t append(std::string_view s) override
    {
        strings.push_back(QString::fromUtf8(s.data(), qsizetype(s.size())));
        return strings.size() - 1;
    }
    size_t add(std::string_view s) override { return append(s); }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void append_segment(std::string_view s) override { segments += QString::fromUtf8(s.data(), qsizetype(s.size())); }
    size_t commit_segments() override
    {
        strings.push_back(segments);
        segments.clear();
        return strings.size() - 1;
    }
};

class Sheet : public ss::iface::import_sheet {
public:
    Sheet(Cells* cells, SharedStrings& strings) : cells_(cells), strings_(strings) {}
    void set_auto(ss::row_t r, ss::col_t c, std::string_view s) override
    {
        if (cells_)
            cells_->set(r, c, QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    void set_string(ss::row_t r, ss::col_t c, ss::string_id_t id) override
    {
        if (cells_ && id < strings_.strings.size())
            cells_->set(r, c, strings_.strings[id]);
    }
    void set_value(ss::row_t r, ss::col_t c, double v) override
    {
        if (cells_)
            cells_->set(r, c, numberText(v));
    }
    void set_bool(ss::row_t r, ss::col_t c, bool v) override
    {
        if (cells_)
            cells_->set(r, c, v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    void set_date_time(ss::row_t r, ss::col_t c, int y, int m, int d, int, int, double) override
    {
        if (cells_)
            cells_->set(r, c, QStringLiteral("%1/%2/%3").arg(y).arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0')));
    }
    void set_format(ss::row_t, ss::col_t, size_t) override {}
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override {}
    void fill_down_cells(ss::row_t r, ss::col_t c, ss::row_t n) override
    {
        if (!cells_ || r < 0 || size_t(r) >= cells_->rows.size() || c < 0 || size_t(c) >= cells_->rows[size_t(r)].size())
            return;
        const QString v = cells_->rows[size_t(r)][size_t(c)];
        for (ss::row_t i = 1; i <= n; ++i)
            cells_->set(r + i, c, v);
    }
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

private:
    Cells* cells_;   // null for every sheet but the first
    SharedStrings& strings_;
};

// Cell references in A1 form ("B7", "$B$7", "A1:C9"), as the .xlsx reader resolves them.
class References : public ss::iface::import_reference_resolver {
public:
    ss::src_address_t resolve_address(std::string_view a) override
    {
        ss::src_address_t out{0, 0, 0};
        size_t i = 0;
        int col = 0, row = 0;
        for (; i < a.size(); ++i) {
            const char c = a[i];
            if (c == '$')
                continue;
            if (c >= 'A' && c <= 'Z')
                col = col * 26 + (c - 'A' + 1);
            else if (c >= 'a' && c <= 'z')
                col = col * 26 + (c - 'a' + 1);
            else if (c >= '0' && c <= '9')
                row = row * 10 + (c - '0');
            else
                throw std::invalid_argument("bad cell reference");
        }
        out.row = row - 1;
        out.column = col - 1;
        return out;
    }
    ss::src_range_t resolve_range(std::string_view r) override
    {
        const size_t colon = r.find(':');
        const ss::src_address_t first = resolve_address(r.substr(0, colon));
        return {first, colon == std::string_view::npos ? first : resolve_address(r.substr(colon + 1))};
    }
};

class Factory : public ss::iface::import_factory {
public:
    Cells cells;
    ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &references_;
    }
    ss::iface::import_shared_strings* get_shared_strings() override { return &strings_; }
    ss::iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override
    {
        sheets_.push_back({std::string(name), std::make_unique<Sheet>(index == 0 ? &cells : nullptr, strings_)});
        return sheets_.back().second.get();
    }
    ss::iface::import_sheet* get_sheet(std::string_view name) override
    {
        for (auto& s : sheets_)
            if (s.first == name)
                return s.second.get();
        return nullptr;
    }
    ss::iface::import_sheet* get_sheet(ss::sheet_t index) override
    {
        return index >= 0 && size_t(index) < sheets_.size() ? sheets_[size_t(index)].second.get() : nullptr;
    }
    void finalize() override {}

private:
    SharedStrings strings_;
    References references_;
    std::vector<std::pair<std::string, std::unique_ptr<Sheet>>> sheets_;
};

template <typename Filter>
Table readOrcus(const QString& path, const QString& kind)
{
    Factory factory;
    try {
        Filter filter(&factory);
        filter.read_file(QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        Table t;
        t.error = msg::NotWhatNamed.arg(path, kind) + QStringLiteral(" (") + QString::fromUtf8(e.what())
            + QStringLiteral(")");
        return t;
    }
    return factory.cells.table();
}

}  // namespace

Table readXlsx(const QString& path)
{
    return readOrcus<orcus::orcus_xlsx>(path, QStringLiteral("xlsx"));
}

Table readOds(const QString& path)
{
    return readOrcus<orcus::orcus_ods>(path, QStringLiteral("ods"));
}

Table readXls(const QString& path)
{
    Table t;
    const void* handle = nullptr;
    const QByteArray name = QFile::encodeName(path);
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_open(name.constData(), &handle) != FREEXL_OK || freexl_select_active_worksheet(handle, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        t.error = msg::NotWhatNamed.arg(path, QStringLiteral("xls"));
        return t;
    }
    Cells cells;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                continue;
            switch (v.type) {
            case FREEXL_CELL_INT: cells.set(int(r), c, QString::number(v.value.int_value)); break;
            case FREEXL_CELL_DOUBLE: cells.set(int(r), c, numberText(v.value.double_value)); break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: cells.set(int(r), c, QString::fromUtf8(v.value.text_value)); break;
            default: break;
            }
        }
    }
    freexl_close(handle);
    return cells.table();
}

}  // namespace contacts::import
