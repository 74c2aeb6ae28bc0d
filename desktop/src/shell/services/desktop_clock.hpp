// The desktop's clock format ("12h" or "24h"), read from its interface
// settings. It stands beside the platform rather than on it: its answer is
// cached for the whole process by a thread of its own that may outlive the
// platform, and the headless runs read the same setting.
#pragma once

namespace quorvane::shell {

enum class ClockFormat { Unstated, H12, H24 };

// A reading of the desktop's settings in progress. Reading them loads the
// settings backend's modules with dlopen; a process that exits meanwhile has
// already run its libraries' finalizers, and the loader then runs their
// constructors a second time for the new module: the type system registers
// its fundamental types again and aborts. So the exit waits, a bounded time,
// for the readings held and then admits no new one. A caller that hands a
// reading to another thread holds one from the starting thread, so an exit
// that comes before that thread runs still waits for it.
class SettingsReading {
public:
    SettingsReading();
    ~SettingsReading();
    SettingsReading(const SettingsReading&) = delete;
    SettingsReading& operator=(const SettingsReading&) = delete;

    bool admitted() const noexcept { return admitted_; }

private:
    bool admitted_ = false;
};

// The desktop's clock format when the desktop installed the interface
// schema and states one; Unstated otherwise, and once the exit began.
ClockFormat desktop_clock_format();

}  // namespace quorvane::shell
