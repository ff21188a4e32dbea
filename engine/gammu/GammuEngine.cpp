#include "GammuEngine.h"

namespace varkul::engine {

struct GammuEngine::Pending {};

GammuEngine::GammuEngine() = default;
GammuEngine::~GammuEngine() { close(); }
bool GammuEngine::open(const ConnectSettings&, QString* reason) { if (reason) *reason = QStringLiteral("not yet"); return false; }
void GammuEngine::close() {}
bool GammuEngine::isOpen() const { return false; }
QString GammuEngine::manufacturer() { return {}; }
QString GammuEngine::model() { return {}; }
QString GammuEngine::firmware() { return {}; }
QString GammuEngine::imei() { return {}; }
QString GammuEngine::hardware() { return {}; }
QString GammuEngine::deviceTime() { return {}; }
QString GammuEngine::smsc() { return {}; }
QString GammuEngine::networkInfo() { return {}; }
int GammuEngine::batteryLevel() { return -1; }
int GammuEngine::receptionLevel() { return -1; }
bool GammuEngine::setDeviceTime(const QString&) { return false; }
bool GammuEngine::setSmsc(const QString&) { return false; }
int GammuEngine::sendSms(const QString&, const QString&, const SendSettings&) { return 0; }
QList<StoredMessage> GammuEngine::readStored() { return {}; }
QString GammuEngine::folderName(int) { return {}; }
bool GammuEngine::dial(const QString&) { return false; }
bool GammuEngine::endCall() { return false; }
void GammuEngine::endUssd() {}
void GammuEngine::setRejectIncomingCall(bool on) { m_rejectCalls = on; }
void GammuEngine::setAutoDeleteAllReport(bool on) { m_autoDeleteReports = on; }
bool GammuEngine::poll(EngineEvents&) { return true; }
bool GammuEngine::check(int, const char*) { return false; }
bool GammuEngine::deviceGone(int) const { return false; }

}  // namespace varkul::engine
