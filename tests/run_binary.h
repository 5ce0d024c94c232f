// Runs the real morivel binary, as a user would, and collects what it says.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct RunResult {
    int status;
    std::string out, err;
};

// sEnv: assignments put before the program ("XDG_DATA_HOME=/tmp/x"); the
// player's folders are otherwise unset, so a run never sees what the user's
// own saves and settings hold.
inline RunResult Morivel(const std::string& args, const std::string& sEnv = "") {
    char errPath[] = "/tmp/morivel-err-XXXXXX";
    int fd = mkstemp(errPath);
    close(fd);
    // A run that does not end by itself is a failure, not a hung suite.
    std::string cmd = "env -u XDG_DATA_HOME -u XDG_CONFIG_HOME " + sEnv + " timeout 60 " + std::string(MORIVEL_BINARY) +
                      " " + args + " 2>" + errPath;
    RunResult r{};
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream in(errPath);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    std::remove(errPath);
    return r;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
