#include "remote_node.h"

#include "node_fixture.h"

const std::vector<std::string> REMOTE_ARGUMENTS = {"QUORLA.CNF", "PCB"};

void writeRemoteNode(DoorRig& rig, const std::map<int, std::string>& pcbDat, char graphics) {
    rig.writeFile("QUORLA.CNF", dosLines({"Remote node", "TUT1", "First steps"}));
    rig.writeFile("PCB/PCBOARD.DAT", pcbDatText(pcbDat));
    rig.writeFile("PCB/USERS", userRecordBytes("JOHN CALLER"));
    rig.writeFile("PCB/PCBOARD.SYS", pcbSysBytes(1, graphics));
    rig.writeFile("PCB/GOODBYE", dosLines({";Thanks for visiting the test node.", "Call again soon."}));
    rig.writeFile("TUT11", dosLines({"The only screen."}));
}

std::vector<std::string> callerLogLines(const DoorRig& rig) {
    constexpr std::size_t RECORD = 64;
    const std::string log = rig.readFile("PCB/CALLER");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size(); at += RECORD) {
        std::string line = log.substr(at, RECORD);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::uint16_t wordAt(const std::string& record, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(record.at(offset)) |
                                      static_cast<std::uint8_t>(record.at(offset + 1)) << 8);
}
