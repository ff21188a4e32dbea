// A plain SMPP client for the benchmarks' reference figure: one blocking
// socket, libsmpp34 packing, no event loop, no database. It binds as a
// transceiver, keeps `window` submits unanswered until `count` are answered,
// answers deliver_sm and enquire_link at once, and unbinds.
#pragma once

extern "C" {
#include <smpp34.h>
#include <smpp34_structs.h>
#include <smpp34_params.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Holds one connection's socket, its request sequence counter and its receive buffer; run builds
// one on its own stack and drives it, so each call binds anew.
class PlainSmppClient {
public:
    // The number of submits the centre took, or -1 when the line or the bind failed.
    static int run(int port, const char* systemId, const char* password, int count, int window)
    {
        PlainSmppClient c;
        if (!c.connectTo(port) || !c.bind(systemId, password))
            return -1;
        // sent counts submits written, answered counts submit_sm_resp read, and taken counts those
        // answered with ESME_ROK; a centre that rejects every submit gives 0, not -1.
        int sent = 0, answered = 0, taken = 0;
        while (answered < count) {
            // Tops up the window before each read: with window 10 and count 100, ten submits go
            // out first, then each response lets one more go until sent reaches 100.
            while (sent < count && sent - answered < window)
                if (!c.submit(sent++))
                    return -1;
            std::uint32_t id = 0, status = 0, seq = 0;
            if (!c.next(&id, &status, &seq))
                return -1;
            if (id == SUBMIT_SM_RESP) {
                ++answered;
                taken += status == ESME_ROK;
            } else if (id == DELIVER_SM) {
                // A deliver_sm is answered with a bare header echoing its sequence; next has
                // already skipped its body.
                c.answerHeader(DELIVER_SM_RESP, seq);
            } else if (id == ENQUIRE_LINK) {
                c.answerHeader(ENQUIRE_LINK_RESP, seq);
            }
        }
        // The unbind is a bare 16-byte header as well, and the socket closes without reading an
        // unbind_resp.
        c.answerHeader(UNBIND, ++c.m_sequence);
        ::close(c.m_fd);
        return taken;
    }

private:
    int m_fd = -1;
    std::uint32_t m_sequence = 0;
    std::vector<std::uint8_t> m_in;
    std::size_t m_pos = 0;

    bool connectTo(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Only the loopback address is used, so the centre must listen on this machine.
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // TCP_NODELAY sends each small PDU at once instead of letting Nagle's algorithm hold it
        // back to merge with later ones.
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }

    // Loops because write may take fewer bytes than asked; a return of 0 or an error ends it with
    // false.
    bool writeAll(const std::uint8_t* p, int len)
    {
        while (len > 0) {
            const ssize_t n = ::write(m_fd, p, std::size_t(len));
            if (n <= 0)
                return false;
            p += n;
            len -= int(n);
        }
        return true;
    }

    template <typename T>
    bool send(std::uint32_t id, T* pdu)
    {
        // smpp34_pack returns non-zero when the PDU does not fit these 512 bytes, and then nothing
        // is written.
        std::uint8_t buf[512];
        int len = 0;
        return smpp34_pack(id, buf, int(sizeof(buf)), &len, pdu) == 0 && writeAll(buf, len);
    }

    bool answerHeader(std::uint32_t id, std::uint32_t seq)
    {
        std::uint8_t b[16];
        // command_length 16, command_id, command_status 0 and the sequence, each in network byte
        // order: a header-only PDU.
        const std::uint32_t v[4] = {htonl(16), htonl(id), 0, htonl(seq)};
        std::memcpy(b, v, sizeof(b));
        return writeAll(b, 16);
    }

    bool bind(const char* systemId, const char* password)
    {
        bind_transceiver_t b;
        std::memset(&b, 0, sizeof(b));
        b.command_id = BIND_TRANSCEIVER;
        // Bind, submits and unbind share this counter, so every request carries a fresh sequence
        // number.
        b.sequence_number = ++m_sequence;
        std::snprintf(reinterpret_cast<char*>(b.system_id), sizeof(b.system_id), "%s", systemId);
        std::snprintf(reinterpret_cast<char*>(b.password), sizeof(b.password), "%s", password);
        b.interface_version = SMPP_VERSION;
        if (!send(BIND_TRANSCEIVER, &b))
            return false;
        std::uint32_t id = 0, status = 0, seq = 0;
        return next(&id, &status, &seq) && id == BIND_TRANSCEIVER_RESP && status == ESME_ROK;
    }

    bool submit(int n)
    {
        submit_sm_t s;
        std::memset(&s, 0, sizeof(s));
        s.command_id = SUBMIT_SM;
        s.sequence_number = ++m_sequence;
        s.dest_addr_ton = 1;
        s.dest_addr_npi = 1;
        // The destination is 98912 plus n modulo 10,000,000 padded to seven digits: submit 42 goes
        // to 989120000042.
        std::snprintf(reinterpret_cast<char*>(s.destination_addr), sizeof(s.destination_addr), "98912%07d", n % 10000000);
        const char text[] = "Varkul benchmark message";
        // The text is copied without its terminating zero; sm_length carries its length.
        std::memcpy(s.short_message, text, sizeof(text) - 1);
        s.sm_length = sizeof(text) - 1;
        return send(SUBMIT_SM, &s);
    }

    // The next PDU's header; its body is skipped.
    bool next(std::uint32_t* id, std::uint32_t* status, std::uint32_t* seq)
    {
        for (;;) {
            if (m_in.size() - m_pos >= 16) {
                std::uint32_t h[4];
                std::memcpy(h, m_in.data() + m_pos, 16);
                const std::uint32_t len = ntohl(h[0]);
                // A length below the header size or above 65536 is taken as a broken stream and
                // ends the run.
                if (len < 16 || len > 65536)
                    return false;
                // Only a complete PDU is consumed; otherwise the loop reads more bytes and looks
                // again.
                if (m_in.size() - m_pos >= len) {
                    *id = ntohl(h[1]);
                    *status = ntohl(h[2]);
                    *seq = ntohl(h[3]);
                    m_pos += len;
                    // Once every buffered byte is consumed the buffer is emptied so it does not
                    // grow over a long run; a partial PDU left over keeps it.
                    if (m_pos == m_in.size()) {
                        m_in.clear();
                        m_pos = 0;
                    }
                    return true;
                }
            }
            std::uint8_t buf[65536];
            const ssize_t n = ::read(m_fd, buf, sizeof(buf));
            if (n <= 0)
                return false;
            m_in.insert(m_in.end(), buf, buf + n);
        }
    }
};

}  // namespace bench
