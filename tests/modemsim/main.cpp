// modemsim-run: the test modem on a pseudo-terminal, for trying engines by hand.
//   modemsim-run [--link DIR/NAME] [--latency MS] [--cmgs-delay MS]
// Prints the device path, then serves until stdin closes. Lines typed on stdin:
//   sms NUMBER TEXT    a message arrives      report REF NUMBER   a delivery report arrives
//   ring NUMBER        an incoming call       hangup              the line goes away
#include "ModemSim.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    modemsim::ModemSim sim;
    sim.setTrace(true);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], val = argv[i + 1];
        if (opt == "--link") {
            const auto slash = val.rfind('/');
            sim.linkAs(slash == std::string::npos ? "." : val.substr(0, slash),
                       slash == std::string::npos ? val : val.substr(slash + 1));
        } else if (opt == "--latency") {
            sim.setLatencyMs(std::stoi(val));
        } else if (opt == "--cmgs-delay") {
            sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::Delay, std::stoi(val), -1, true));
        } else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    std::printf("%s\n", sim.devicePath().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, a, rest;
        in >> cmd >> a;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        if (cmd == "sms")
            sim.deliverSms(QString::fromStdString(a), QString::fromStdString(rest));
        else if (cmd == "report")
            sim.deliverReport(std::stoi(a), QString::fromStdString(rest));
        else if (cmd == "ring")
            sim.ring(a);
        else if (cmd == "hangup")
            sim.hangup();
    }
    return 0;
}
