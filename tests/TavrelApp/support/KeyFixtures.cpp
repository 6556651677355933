/*
 * Clears three file-permission capabilities from the calling thread's effective set on
 * construction and puts the earlier set back on destruction, through raw capget and capset calls.
 */
#include "support/KeyFixtures.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::test {

namespace {
bool capabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}
bool setCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}
}  // namespace

WithoutRootPowers::WithoutRootPowers() {
    if (::geteuid() != 0) return;
    __user_cap_data_struct data[2]{};
    if (!capabilities(data)) return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    const unsigned drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    // The bits leave only the effective set and stay permitted, which is what lets the destructor
    // raise them again. All three capability numbers are below 32, so they sit in the first data
    // word.
    data[0].effective &= ~drop;
    dropped_ = setCapabilities(data);
}

WithoutRootPowers::~WithoutRootPowers() {
    if (!dropped_) return;
    __user_cap_data_struct data[2]{};
    if (!capabilities(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    setCapabilities(data);
}

}  // namespace corvane::test
