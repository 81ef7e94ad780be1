#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test {

// orbelune-serve, started for a test and stopped with it. The test program
// names the tool's path in ORBELUNE_SERVE_PATH (tests/CMakeLists.txt).
class ServeProcess {
public:
    // The tool's arguments, e.g. {raster, "--layer", name} or
    // {"--features", gpkg, "--test-mode"}.
    explicit ServeProcess(const std::vector<std::string> &arguments);
    ~ServeProcess();
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    bool IsRunning() const { return !m_address.empty(); }
    // "http://127.0.0.1:<port>"; empty when the server did not start.
    const std::string &Address() const { return m_address; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

} // namespace test
