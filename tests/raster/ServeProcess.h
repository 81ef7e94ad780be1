#pragma once

#include <sys/types.h>

#include <string>

namespace rastertest {

// orbelune-serve over one raster, started for a test and stopped with it.
class ServeProcess {
public:
    ServeProcess(const std::string &rasterPath, const std::string &layer);
    ~ServeProcess();
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    bool IsRunning() const { return !m_address.empty(); }
    // "http://127.0.0.1:<port>"; empty when the server did not start.
    const std::string &Address() const { return m_address; }

private:
    pid_t m_pid = -1;
    std::string m_address;
};

} // namespace rastertest
