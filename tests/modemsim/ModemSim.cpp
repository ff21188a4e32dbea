#include "ModemSim.h"

#include "GsmAlphabet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace modemsim {

// ---------------------------------------------------------------------------
// PDU helpers
// ---------------------------------------------------------------------------
namespace {

namespace gsm7 = varkul::engine::gsm;

std::string toHex(const std::vector<unsigned char>& bytes)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

std::vector<unsigned char> fromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((unsigned char)std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

std::vector<unsigned char> encodeAddress(const std::string& number, bool smscStyle)
{
    std::string digits;
    bool intl = false;
    for (char c : number) {
        if (c == '+')
            intl = true;
        else if (std::isdigit((unsigned char)c) || c == '*' || c == '#')
            digits += c;
    }
    std::vector<unsigned char> out;
    std::vector<unsigned char> bcd;
    for (size_t i = 0; i < digits.size(); i += 2) {
        auto nib = [](char c) { return c == '*' ? 0xA : c == '#' ? 0xB : c - '0'; };
        int lo = nib(digits[i]);
        int hi = i + 1 < digits.size() ? nib(digits[i + 1]) : 0xF;
        bcd.push_back((unsigned char)(lo | (hi << 4)));
    }
    if (smscStyle) {
        if (digits.empty())
            return {0};
        out.push_back((unsigned char)(bcd.size() + 1));
    } else {
        out.push_back((unsigned char)digits.size());
    }
    out.push_back(intl ? 0x91 : 0x81);
    out.insert(out.end(), bcd.begin(), bcd.end());
    return out;
}

std::string decodeAddress(const unsigned char* p, int digits)
{
    std::string s;
    if (p[0] == 0x91)
        s = "+";
    for (int i = 0; i < digits; ++i) {
        int v = (p[1 + i / 2] >> ((i % 2) * 4)) & 0xF;
        s += v < 10 ? char('0' + v) : v == 0xA ? '*' : '#';
    }
    return s;
}

std::vector<unsigned char> swappedDigits(const std::string& digits)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back((unsigned char)((digits[i] - '0') | ((digits[i + 1] - '0') << 4)));
    return out;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

std::string unquote(std::string s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

std::vector<std::string> splitArgs(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    bool q = false;
    for (char c : s) {
        if (c == '"')
            q = !q;
        if (c == ',' && !q) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

const char* kDefaultSmsc = "+989350001500";

}  // namespace

std::string ModemSim::deliverPdu(const QString& from, const QString& text, const std::string& udhHex,
                                 const std::string& scts)
{
    std::vector<unsigned char> pdu = encodeAddress(kDefaultSmsc, true);
    const std::vector<unsigned char> udh = fromHex(udhHex);
    pdu.push_back((unsigned char)(0x04 | (udh.empty() ? 0 : 0x40)));
    auto oa = encodeAddress(from.toStdString(), false);
    pdu.insert(pdu.end(), oa.begin(), oa.end());
    pdu.push_back(0x00);  // PID
    std::vector<int> septets;
    const bool gsm = gsm7::encode(text, &septets);
    pdu.push_back(gsm ? 0x00 : 0x08);
    auto ts = swappedDigits(scts);
    pdu.insert(pdu.end(), ts.begin(), ts.end());
    if (gsm) {
        const int udhBits = udh.empty() ? 0 : int(udh.size()) * 8;
        const int fill = udh.empty() ? 0 : (7 - udhBits % 7) % 7;
        const int udhSeptets = (udhBits + fill) / 7;
        pdu.push_back((unsigned char)(udhSeptets + septets.size()));
        pdu.insert(pdu.end(), udh.begin(), udh.end());
        auto packed = gsm7::pack(septets, fill);
        pdu.insert(pdu.end(), packed.begin(), packed.end());
    } else {
        std::vector<unsigned char> ud;
        for (QChar c : text) {
            ud.push_back((unsigned char)(c.unicode() >> 8));
            ud.push_back((unsigned char)(c.unicode() & 0xFF));
        }
        pdu.push_back((unsigned char)(udh.size() + ud.size()));
        pdu.insert(pdu.end(), udh.begin(), udh.end());
        pdu.insert(pdu.end(), ud.begin(), ud.end());
    }
    return toHex(pdu);
}

std::string ModemSim::statusReportPdu(int reference, const QString& recipient, int st)
{
    std::vector<unsigned char> pdu = encodeAddress(kDefaultSmsc, true);
    pdu.push_back(0x06);
    pdu.push_back((unsigned char)reference);
    auto ra = encodeAddress(recipient.toStdString(), false);
    pdu.insert(pdu.end(), ra.begin(), ra.end());
    auto scts = swappedDigits("26121610000000");
    auto dt = swappedDigits("26121610000500");
    pdu.insert(pdu.end(), scts.begin(), scts.end());
    pdu.insert(pdu.end(), dt.begin(), dt.end());
    pdu.push_back((unsigned char)st);
    return toHex(pdu);
}

// ---------------------------------------------------------------------------
// Line
// ---------------------------------------------------------------------------

ModemSim::ModemSim()
{
    m_trace = std::getenv("MODEMSIM_TRACE") != nullptr;
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        std::perror("modemsim: pseudo-terminal");
        return;
    }
    // Programs the tests start must not inherit the line: a hangup closes it for them too.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_slavePath = ptsname(m_master);
    // Keep a slave descriptor open ourselves, so the master never sees a hangup
    // between the engine's connections.
    m_slaveKeep = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(m_slaveKeep, &t);
    cfmakeraw(&t);
    tcsetattr(m_slaveKeep, TCSANOW, &t);
    m_memory["SM"];
    m_memory["ME"];
    m_thread = std::thread([this] { serve(); });
}

ModemSim::~ModemSim()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
}

bool ModemSim::linkAs(const std::string& dir, const std::string& name) const
{
    const std::string path = dir + "/" + name;
    ::unlink(path.c_str());
    return ::symlink(m_slavePath.c_str(), path.c_str()) == 0;
}

void ModemSim::serve()
{
    char buf[512];
    while (!m_stop) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            fd = m_lineDown ? -1 : m_master;
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        m_buffer.append(buf, size_t(n));
        // Split into command lines (CR ends a line) or, after a "> " prompt, a PDU body ended by Ctrl-Z or ESC.
        for (;;) {
            bool awaiting;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                awaiting = m_awaitingPdu;
            }
            if (awaiting) {
                const size_t end = m_buffer.find_first_of("\x1A\x1B");
                if (end == std::string::npos)
                    break;
                const bool cancelled = m_buffer[end] == '\x1B';
                std::string body = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                body.erase(std::remove_if(body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }),
                           body.end());
                if (cancelled) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_awaitingPdu = false;
                    continue;
                }
                handlePduBody(body);
                continue;
            }
            const size_t end = m_buffer.find('\r');
            if (end == std::string::npos)
                break;
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\x1B'; }),
                       line.end());
            if (!line.empty())
                handleLine(line);
        }
    }
}

void ModemSim::write(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lineDown || m_master < 0)
        return;
    if (m_trace)
        std::fprintf(stderr, "modemsim <- %s\n", bytes.c_str());
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(m_master, bytes.data() + off, bytes.size() - off);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return;
        }
        off += size_t(n);
    }
}

void ModemSim::reply(const std::string& text) { write("\r\n" + text + "\r\n"); }

void ModemSim::notify()
{
    m_changed.notify_all();
}

bool ModemSim::waitFor(const std::function<bool()>& pred, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        lock.unlock();
        if (pred())
            return true;
        lock.lock();
        if (std::chrono::steady_clock::now() >= until)
            return false;
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// Applies the first matching fault; returns true when the command's normal answer is replaced.
bool ModemSim::applyFault(const std::string& up, bool atPrompt)
{
    Fault f;
    bool found = false;
    int latency;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        latency = m_latencyMs;
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if ((it->whole ? up != it->prefix : up.rfind(it->prefix, 0) != 0) || it->afterPrompt != atPrompt)
                continue;
            if (it->every > 1 && it->seen++ % it->every != 0)
                continue;
            f = *it;
            found = true;
            if (it->times > 0 && --it->times == 0)
                m_faults.erase(it);
            break;
        }
    }
    if (latency > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    if (!found)
        return false;
    switch (f.kind) {
    case FaultKind::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(f.code));
        return false;
    case FaultKind::Error:
        error();
        return true;
    case FaultKind::CmsError:
        reply("+CMS ERROR: " + std::to_string(f.code));
        return true;
    case FaultKind::CmeError:
        reply("+CME ERROR: " + std::to_string(f.code));
        return true;
    case FaultKind::NoAnswer:
        return true;
    case FaultKind::Garbage:
        write("\r\n\x01\xfe#@!%garbage\x7f\r\n");
        return true;
    case FaultKind::Hangup:
        hangup();
        return true;
    case FaultKind::Unsolicited:
        write(f.text);
        return false;
    case FaultKind::Answer:
        write(f.text);
        return true;
    }
    return false;
}

void ModemSim::handleLine(const std::string& line)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(line);
        if (m_trace)
            std::fprintf(stderr, "modemsim -> %s\n", line.c_str());
    }
    if (m_echo)
        write(line + "\r");
    const std::string up = upper(line);
    if (!applyFault(up, false))
        handle(line);
    notify();
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void ModemSim::handle(const std::string& cmd)
{
    const std::string up = upper(cmd);
    auto is = [&](const char* p) { return up == p; };
    auto starts = [&](const char* p) { return up.rfind(p, 0) == 0; };
    auto arg = [&](const char* p) { return cmd.substr(std::strlen(p)); };

    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_pinOk && (starts("AT+CMG") || starts("AT+CPMS") || starts("AT+CNMI") || starts("AT+CSCA")
                     || starts("AT+CUSD") || starts("ATD"))) {
        lock.unlock();
        reply("+CME ERROR: 11");
        return;
    }
    const bool query = up.size() > 2 && up.compare(up.size() - 2, 2, "=?") == 0;
    if (query && (starts("AT+CLIP") || starts("AT+CRC") || starts("AT+CREG") || starts("AT+CMEE"))) {
        lock.unlock();
        reply(up.substr(2, up.size() - 4) + ": (0-2)");
        ok();
    } else if (query && !(starts("AT+CSCS") || starts("AT+CMGF") || starts("AT+CSMS") || starts("AT+CPMS")
                          || starts("AT+CNMI"))) {
        lock.unlock();
        error();
    } else if (is("AT") || is("ATZ") || is("AT&F") || is("ATV1") || is("ATQ0") || is("AT&C1") || is("AT&D2")
        || starts("AT+CMEE") || starts("AT+CLIP=") || starts("AT+CRC=") || starts("AT+CREG=")
        || (starts("AT+CSCS=") && !query) || starts("AT+CGREG=") || starts("AT+CSSN=") || starts("AT+CNMA")
        || starts("AT+COPS=") || starts("AT+CSDH=") || starts("AT+CSMP=") || is("AT+CFUN=1")) {
        lock.unlock();
        ok();
    } else if (is("ATE0") || is("ATE1") || is("ATE")) {
        m_echo = is("ATE1");
        lock.unlock();
        ok();
    } else if (is("AT+CGMI") || is("AT+GMI")) {
        std::string v = m_manufacturer;
        lock.unlock();
        reply(v);
        ok();
    } else if (is("AT+CGMM") || is("AT+GMM") || is("ATI")) {
        std::string v = m_model;
        lock.unlock();
        reply(v);
        ok();
    } else if (is("AT+CGMR") || is("AT+GMR")) {
        std::string v = "Revision:" + m_revision;
        lock.unlock();
        reply(v);
        ok();
    } else if (is("AT+CIMI")) {
        std::string v = m_imsi;
        lock.unlock();
        if (v.empty()) {
            error();
        } else {
            reply(v);
            ok();
        }
    } else if (is("AT+CGSN") || is("AT+GSN")) {
        std::string v = m_imei;
        lock.unlock();
        reply(v);
        ok();
    } else if (is("AT+CPIN?")) {
        std::string v = m_pinOk ? "+CPIN: READY" : "+CPIN: SIM PIN";
        lock.unlock();
        reply(v);
        ok();
    } else if (starts("AT+CPIN=")) {
        const bool good = unquote(splitArgs(arg("AT+CPIN="))[0]) == m_pin && !m_pin.empty();
        if (good)
            m_pinOk = true;
        lock.unlock();
        good ? ok() : reply("+CME ERROR: 16");
    } else if (is("AT+CSQ")) {
        std::string v = "+CSQ: " + std::to_string(m_rssi) + ",99";
        lock.unlock();
        reply(v);
        ok();
    } else if (is("AT+CBC")) {
        int b = m_battery;
        lock.unlock();
        if (b < 0)
            return error();
        reply("+CBC: 0," + std::to_string(b));
        ok();
    } else if (is("AT+CREG?")) {
        std::string v = "+CREG: 2," + std::to_string(m_regStatus) + ",\"1A2B\",\"3C4D\"";
        lock.unlock();
        reply(v);
        ok();
    } else if (is("AT+CGREG?")) {
        lock.unlock();
        reply("+CGREG: 0,1");
        ok();
    } else if (is("AT+COPS?")) {
        std::string v = m_regStatus == 0 ? "+COPS: 0" : "+COPS: 0,0,\"" + m_operator + "\"";
        lock.unlock();
        reply(v);
        ok();
    } else if (is("AT+CGATT?")) {
        lock.unlock();
        reply("+CGATT: 1");
        ok();
    } else if (is("AT+CFUN?")) {
        lock.unlock();
        reply("+CFUN: 1");
        ok();
    } else if (is("AT+CCLK?")) {
        std::string v = "+CCLK: \"" + m_clock + "\"";
        lock.unlock();
        reply(v);
        ok();
    } else if (starts("AT+CCLK=")) {
        m_clock = unquote(arg("AT+CCLK="));
        lock.unlock();
        ok();
    } else if (is("AT+CSCA?")) {
        std::string v = "+CSCA: \"" + m_smsc + "\"," + (m_smsc.rfind('+', 0) == 0 ? "145" : "129");
        lock.unlock();
        reply(v);
        ok();
    } else if (starts("AT+CSCA=")) {
        m_smsc = unquote(splitArgs(arg("AT+CSCA="))[0]);
        lock.unlock();
        ok();
    } else if (is("AT+CMGF=?")) {
        lock.unlock();
        reply("+CMGF: (0,1)");
        ok();
    } else if (is("AT+CMGF?")) {
        std::string v = std::string("+CMGF: ") + (m_pduMode ? "0" : "1");
        lock.unlock();
        reply(v);
        ok();
    } else if (starts("AT+CMGF=")) {
        m_pduMode = arg("AT+CMGF=") == "0";
        lock.unlock();
        ok();
    } else if (is("AT+CSCS=?")) {
        lock.unlock();
        reply("+CSCS: (\"IRA\",\"GSM\",\"UCS2\")");
        ok();
    } else if (is("AT+CSCS?")) {
        lock.unlock();
        reply("+CSCS: \"GSM\"");
        ok();
    } else if (is("AT+CSMS?")) {
        lock.unlock();
        reply("+CSMS: 0,1,1,1");
        ok();
    } else if (is("AT+CSMS=?")) {
        lock.unlock();
        reply("+CSMS: (0,1)");
        ok();
    } else if (starts("AT+CSMS=")) {
        lock.unlock();
        reply("+CSMS: 1,1,1");
        ok();
    } else if (is("AT+CPMS=?")) {
        lock.unlock();
        reply("+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")");
        ok();
    } else if (is("AT+CPMS?") || starts("AT+CPMS=")) {
        if (starts("AT+CPMS=")) {
            auto a = splitArgs(arg("AT+CPMS="));
            std::string mems[3] = {m_readMem, m_writeMem, m_recvMem};
            for (size_t i = 0; i < a.size() && i < 3; ++i) {
                std::string m = upper(unquote(a[i]));
                if (m != "SM" && m != "ME" && m != "MT") {
                    lock.unlock();
                    reply("+CMS ERROR: 302");
                    return;
                }
                mems[i] = m == "MT" ? "SM" : m;
            }
            m_readMem = mems[0];
            m_writeMem = mems[1];
            m_recvMem = mems[2];
        }
        auto used = [&](const std::string& m) { return std::to_string(m_memory[m].size()) + ",30"; };
        std::string v = is("AT+CPMS?")
            ? "+CPMS: \"" + m_readMem + "\"," + used(m_readMem) + ",\"" + m_writeMem + "\"," + used(m_writeMem)
                + ",\"" + m_recvMem + "\"," + used(m_recvMem)
            : "+CPMS: " + used(m_readMem) + "," + used(m_writeMem) + "," + used(m_recvMem);
        lock.unlock();
        reply(v);
        ok();
    } else if (is("AT+CNMI=?")) {
        lock.unlock();
        reply("+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)");
        ok();
    } else if (is("AT+CNMI?")) {
        std::string v = "+CNMI: " + m_cnmi;
        lock.unlock();
        reply(v);
        ok();
    } else if (starts("AT+CNMI=")) {
        m_cnmi = arg("AT+CNMI=");
        lock.unlock();
        ok();
    } else if (starts("AT+CMGL")) {
        std::string a = upper(unquote(starts("AT+CMGL=") ? arg("AT+CMGL=") : "4"));
        int want = a == "ALL" ? 4 : a == "REC UNREAD" ? 0 : a == "REC READ" ? 1 : std::atoi(a.c_str());
        std::vector<StoredSms> list;
        for (auto& [idx, s] : m_memory[m_readMem])
            if (want == 4 || s.status == want)
                list.push_back(s);
        for (auto& [idx, s] : m_memory[m_readMem])
            if (s.status == 0 && (want == 4 || want == 0))
                s.status = 1;
        lock.unlock();
        std::string out;
        for (const StoredSms& s : list) {
            const int len = int(s.pdu.size() / 2) - 1 - int(fromHex(s.pdu.substr(0, 2))[0]);
            out += "\r\n+CMGL: " + std::to_string(s.index) + "," + std::to_string(s.status) + ",," + std::to_string(len)
                + "\r\n" + s.pdu;
        }
        if (!out.empty())
            write(out + "\r\n");
        ok();
    } else if (starts("AT+CMGR=")) {
        const int idx = std::atoi(arg("AT+CMGR=").c_str());
        auto& mem = m_memory[m_readMem];
        auto it = mem.find(idx);
        if (it == mem.end()) {
            lock.unlock();
            reply("+CMS ERROR: 321");
            return;
        }
        StoredSms s = it->second;
        if (it->second.status == 0)
            it->second.status = 1;
        lock.unlock();
        const int len = int(s.pdu.size() / 2) - 1 - int(fromHex(s.pdu.substr(0, 2))[0]);
        write("\r\n+CMGR: " + std::to_string(s.status) + ",," + std::to_string(len) + "\r\n" + s.pdu + "\r\n");
        ok();
    } else if (starts("AT+CMGD=")) {
        auto a = splitArgs(arg("AT+CMGD="));
        const int idx = std::atoi(a[0].c_str());
        const int flag = a.size() > 1 ? std::atoi(a[1].c_str()) : 0;
        auto& mem = m_memory[m_readMem];
        if (flag == 4)
            mem.clear();
        else
            mem.erase(idx);
        lock.unlock();
        ok();
    } else if (starts("AT+CMGS=") || starts("AT+CMGW")) {
        m_awaitingPdu = true;
        m_pduCommand = starts("AT+CMGS=") ? "AT+CMGS" : "AT+CMGW";
        m_pduLength = std::atoi(cmd.substr(8).c_str());
        lock.unlock();
        write("\r\n> ");
    } else if (starts("AT+CUSD=")) {
        auto a = splitArgs(arg("AT+CUSD="));
        const std::string code = a.size() >= 2 ? unquote(a[1]) : std::string();
        const bool request = !code.empty();
        std::string text = m_ussdReply;
        int st = m_ussdStatus;
        const bool packed = m_ussdPacked;
        const std::string answerLine = m_ussdAnswerLine;
        if (request && packed) {
            const bool hex = code.size() % 2 == 0
                             && code.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
            if (!hex) {
                lock.unlock();
                error();
                return;
            }
            const std::vector<unsigned char> bytes = fromHex(code);
            m_lastUssdCode = gsm7::decode(gsm7::unpack(bytes.data(), bytes.size(), int(bytes.size() * 8 / 7), 0))
                                 .toStdString();
            std::vector<int> septets;
            gsm7::encode(QString::fromStdString(text), &septets);
            text = toHex(gsm7::pack(septets, 0));
        } else if (request) {
            m_lastUssdCode = code;
        }
        lock.unlock();
        ok();
        if (request)
            reply(!answerLine.empty() ? answerLine : "+CUSD: " + std::to_string(st) + ",\"" + text + "\",15");
    } else if (starts("ATD")) {
        std::string number = cmd.substr(3);
        if (!number.empty() && number.back() == ';')
            number.pop_back();
        if (!number.empty() && (number[0] == 'T' || number[0] == 't' || number[0] == 'P' || number[0] == 'p'))
            number.erase(0, 1);
        m_lastDialled = number;
        const bool service = !number.empty() && (number[0] == '*' || number[0] == '#');
        std::string text = m_ussdReply;
        const std::string answerLine = m_ussdAnswerLine;
        m_callActive = !service;
        lock.unlock();
        ok();
        if (service)
            reply(!answerLine.empty() ? answerLine : "+CUSD: 0,\"" + text + "\",15");
    } else if (is("ATH") || is("AT+CHUP") || is("ATH0")) {
        m_callActive = false;
        lock.unlock();
        ok();
    } else if (is("ATA")) {
        m_callActive = true;
        lock.unlock();
        ok();
    } else {
        lock.unlock();
        error();
    }
}

void ModemSim::handlePduBody(const std::string& body)
{
    std::string command;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_awaitingPdu = false;
        command = m_pduCommand;
        if (m_trace)
            std::fprintf(stderr, "modemsim -> [pdu] %s\n", body.c_str());
    }
    if (applyFault(command, true)) {
        notify();
        return;
    }
    if (command == "AT+CMGW") {
        int idx;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            idx = storeLocked(m_writeMem, 2, body);
        }
        reply("+CMGW: " + std::to_string(idx));
        ok();
        notify();
        return;
    }
    SentMessage msg;
    bool good = false;
    bool pduMode;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pduMode = m_pduMode;
    }
    if (pduMode) {
        // Decode the SMS-SUBMIT.
        const std::vector<unsigned char> b = fromHex(body);
        size_t i = 0;
        auto need = [&](size_t n) { return i + n <= b.size(); };
        if (need(1)) {
            const size_t scaLen = b[0];
            i = 1 + scaLen;
            if (int(b.size() - i) != m_pduLength) {
                // length mismatch: a real modem answers an error
            }
            if (need(3)) {
                const unsigned char fo = b[i++];
                const int vpf = (fo >> 3) & 3;
                msg.statusReport = fo & 0x20;
                const bool udhi = fo & 0x40;
                i++;  // MR
                const int digits = b[i++];
                if (need(1 + (digits + 1) / 2 + 2)) {
                    msg.number = QString::fromStdString(decodeAddress(&b[i], digits));
                    i += 1 + (digits + 1) / 2;
                    i++;  // PID
                    const unsigned char dcs = b[i++];
                    if (dcs & 0x10)
                        msg.messageClass = dcs & 3;
                    const int alphabet = (dcs >> 2) & 3;
                    msg.ucs2 = alphabet == 2;
                    if (vpf == 2 && need(1))
                        msg.validity = b[i++];
                    else if (vpf == 1 || vpf == 3)
                        i += 7;
                    if (need(1)) {
                        const int udl = b[i++];
                        const unsigned char* ud = b.data() + i;
                        const size_t udBytes = b.size() - i;
                        int udhLen = 0;
                        if (udhi && udBytes > 0) {
                            udhLen = ud[0] + 1;
                            // concatenation element 00 (8-bit ref) or 08 (16-bit ref)
                            size_t k = 1;
                            while (k + 1 < size_t(udhLen)) {
                                const int iei = ud[k], iel = ud[k + 1];
                                if (iei == 0x00 && iel == 3) {
                                    msg.concatRef = ud[k + 2];
                                    msg.concatTotal = ud[k + 3];
                                    msg.concatPart = ud[k + 4];
                                } else if (iei == 0x08 && iel == 4) {
                                    msg.concatRef = ud[k + 2] << 8 | ud[k + 3];
                                    msg.concatTotal = ud[k + 4];
                                    msg.concatPart = ud[k + 5];
                                }
                                k += 2 + iel;
                            }
                        }
                        if (alphabet == 0) {
                            const int udhSeptets = udhLen ? (udhLen * 8 + 6) / 7 : 0;
                            const int fill = udhLen ? udhSeptets * 7 - udhLen * 8 : 0;
                            auto septets = gsm7::unpack(ud + udhLen, udBytes - size_t(udhLen), udl - udhSeptets, fill);
                            msg.text = gsm7::decode(septets);
                        } else if (alphabet == 2) {
                            for (size_t k = size_t(udhLen); k + 1 < size_t(std::min<int>(udl, int(udBytes))); k += 2)
                                msg.text += QChar(char16_t(ud[k] << 8 | ud[k + 1]));
                        } else {
                            for (size_t k = size_t(udhLen); k < size_t(std::min<int>(udl, int(udBytes))); ++k)
                                msg.text += QChar(ud[k]);
                        }
                        good = !msg.number.isEmpty() || digits == 0;
                        msg.pdu = body.substr(2 + scaLen * 2);
                    }
                }
            }
        }
    } else {
        msg.text = QString::fromStdString(body);
        good = true;
    }
    if (!good) {
        reply("+CMS ERROR: 304");
        notify();
        return;
    }
    int mr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mr = m_nextReference;
        m_nextReference = m_nextReference % 255 + 1;
        msg.reference = mr;
        m_sent.push_back(msg);
    }
    reply("+CMGS: " + std::to_string(mr));
    ok();
    notify();
}

// ---------------------------------------------------------------------------
// State and traffic
// ---------------------------------------------------------------------------

int ModemSim::storeLocked(const std::string& mem, int status, const std::string& pdu)
{
    auto& m = m_memory[mem];
    int idx = 1;
    while (m.count(idx))
        ++idx;
    m[idx] = StoredSms{idx, status, pdu};
    return idx;
}

void ModemSim::deliverSms(const QString& from, const QString& text)
{
    deliverPart(from, text, -1, 0, 0);
}

void ModemSim::deliverPart(const QString& from, const QString& text, int ref, int part, int total)
{
    std::string udh;
    if (ref >= 0) {
        char b[32];
        std::snprintf(b, sizeof b, "050003%02X%02X%02X", ref & 0xFF, total, part);
        udh = b;
    }
    const std::string pdu = deliverPdu(from, text, udh);
    std::string out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto a = splitArgs(m_cnmi);
        const int mt = a.size() > 1 ? std::atoi(a[1].c_str()) : 0;
        if (mt == 2 || mt == 3) {
            const int len = int(pdu.size() / 2) - 1 - int(fromHex(pdu.substr(0, 2))[0]);
            out = "\r\n+CMT: ," + std::to_string(len) + "\r\n" + pdu + "\r\n";
        } else {
            const int idx = storeLocked(m_recvMem, 0, pdu);
            if (mt == 1)
                out = "\r\n+CMTI: \"" + m_recvMem + "\"," + std::to_string(idx) + "\r\n";
        }
    }
    if (!out.empty())
        write(out);
    notify();
}

void ModemSim::setNextReference(int reference)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextReference = reference;
}

void ModemSim::deliverReport(int reference, const QString& recipient, int st)
{
    const std::string pdu = statusReportPdu(reference, recipient, st);
    std::string out;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto a = splitArgs(m_cnmi);
        const int ds = a.size() > 3 ? std::atoi(a[3].c_str()) : 0;
        if (ds == 1) {
            const int len = int(pdu.size() / 2) - 1 - int(fromHex(pdu.substr(0, 2))[0]);
            out = "\r\n+CDS: " + std::to_string(len) + "\r\n" + pdu + "\r\n";
        } else {
            const int idx = storeLocked(m_recvMem, 0, pdu);
            if (ds == 2)
                out = "\r\n+CDSI: \"" + m_recvMem + "\"," + std::to_string(idx) + "\r\n";
        }
    }
    if (!out.empty())
        write(out);
    notify();
}

int ModemSim::storeSms(const QString& from, const QString& text, bool read, const std::string& mem)
{
    const std::string pdu = deliverPdu(from, text);
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeLocked(mem, read ? 1 : 0, pdu);
}

int ModemSim::storePdu(const std::string& pdu, int status, const std::string& mem)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeLocked(mem, status, pdu);
}

void ModemSim::ring(const std::string& number)
{
    write("\r\nRING\r\n\r\n+CLIP: \"" + number + "\"," + (number.rfind('+', 0) == 0 ? "145" : "129") + "\r\n");
}

void ModemSim::sendUnsolicited(const std::string& line) { write("\r\n" + line + "\r\n"); }
void ModemSim::sendRaw(const std::string& bytes) { write(bytes); }

void ModemSim::setImsi(const std::string& imsi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imsi = imsi;
}

void ModemSim::setIdentity(const std::string& manufacturer, const std::string& model, const std::string& revision,
                           const std::string& imei)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_manufacturer = manufacturer;
    m_model = model;
    m_revision = revision;
    m_imei = imei;
}

void ModemSim::setSignal(int rssi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rssi = rssi;
}

void ModemSim::setBattery(int percent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_battery = percent;
}

void ModemSim::setNetwork(const std::string& operatorName, int regStatus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_operator = operatorName;
    m_regStatus = regStatus;
}

void ModemSim::setSmsc(const std::string& number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_smsc = number;
}

std::string ModemSim::smsc() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_smsc;
}

void ModemSim::setPinRequired(const std::string& pin)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pin = pin;
    m_pinOk = pin.empty();
}

bool ModemSim::pinEntered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pinOk;
}

void ModemSim::setUssdPacked(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ussdPacked = on;
}

std::string ModemSim::lastUssdCode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastUssdCode;
}

std::string ModemSim::clock() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock;
}

void ModemSim::setUssdAnswerLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ussdAnswerLine = line;
}

void ModemSim::setUssdReply(const std::string& text, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ussdReply = text;
    m_ussdStatus = status;
}

void ModemSim::setLatencyMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_latencyMs = ms;
}

void ModemSim::addFault(const Fault& f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Fault g = f;
    g.prefix = upper(g.prefix);
    m_faults.push_back(g);
}

void ModemSim::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

void ModemSim::hangup()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lineDown)
        return;
    m_lineDown = true;
    ::close(m_master);
    ::close(m_slaveKeep);
    m_master = m_slaveKeep = -1;
}

std::vector<SentMessage> ModemSim::sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

void ModemSim::clearSent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.clear();
}

std::vector<std::string> ModemSim::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void ModemSim::clearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

std::vector<StoredSms> ModemSim::stored(const std::string& mem) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<StoredSms> out;
    auto it = m_memory.find(mem);
    if (it != m_memory.end())
        for (auto& [idx, s] : it->second)
            out.push_back(s);
    return out;
}

std::string ModemSim::cnmi() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cnmi;
}

bool ModemSim::callActive() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callActive;
}

std::string ModemSim::lastDialled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastDialled;
}

}  // namespace modemsim
