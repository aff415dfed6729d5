// SPDX-License-Identifier: MIT
// ftsim-usb COMMAND ARG...: runs the command in a umockdev testbed holding
// every chip of the simulator's topology as the USB device it is, so that
// libusb, libftdi1 and programs built on them talk to the simulated chips.
// The command's exit status is ours; FTSIM_REPORT gets each port's figures.
// The command cannot reach ftsim_catch_up: FTSIM_CATCH_UP=0 turns catch-up
// off for the run (1, the default, keeps it on).
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simulator.h"
#include "testbed.h"

namespace {

using namespace ftsim;

// umockdev's preload library goes after the command's own (a sanitizer
// runtime must stay first); it sleeps for the timer slack after every
// emulated call, so the slack goes to 1 ns.
[[noreturn]] void runChild(char **argv)
{
    const char *preload = std::getenv("LD_PRELOAD");
    const std::string joined =
        (preload && *preload ? std::string(preload) + ":" : std::string()) + "libumockdev-preload.so.0";
    setenv("LD_PRELOAD", joined.c_str(), 1);
    prctl(PR_SET_TIMERSLACK, 1UL);
    execvp(argv[0], argv);
    std::fprintf(stderr, "tarnwick-sim --usb: %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarnwick-sim --usb command ?argument ...?\n");
        return 2;
    }
    if (const char *c = std::getenv("FTSIM_CATCH_UP")) {
        if (std::strcmp(c, "0") != 0 && std::strcmp(c, "1") != 0) {
            std::fprintf(stderr, "tarnwick-sim --usb: FTSIM_CATCH_UP must be 0 or 1, not \"%s\"\n", c);
            return 2;
        }
        sim().catchUp = *c == '1';
    }
    int status = 0;
    {
        usb::Testbed bed;
        std::string error;
        if (!bed.addSimulatorChips(error)) {
            std::fprintf(stderr, "tarnwick-sim --usb: %s\n", error.c_str());
            return 1;
        }
        const pid_t child = fork();
        if (child < 0) {
            std::perror("tarnwick-sim --usb: fork");
            return 1;
        }
        if (child == 0)
            runChild(argv + 1);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // The report gives each port the host's time where the command left it.
        for (const auto &chip : bed.chips())
            for (Channel *ch : chip->ports())
                ch->hostTicks = std::max(ch->hostTicks, chip->now());
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
