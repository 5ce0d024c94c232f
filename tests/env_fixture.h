// Sets or clears an environment variable for one scope (tests that read
// XDG folders, HOME and the like).
#pragma once
#include <cstdlib>
#include <string>

class Env {
public:
    Env(const char* szName, const char* szValue) : name_(szName) {
        if (const char* old = std::getenv(szName)) old_ = old, bHad_ = true;
        if (szValue) setenv(szName, szValue, 1);
        else unsetenv(szName);
    }
    ~Env() {
        if (bHad_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

private:
    std::string name_, old_;
    bool bHad_ = false;
};
