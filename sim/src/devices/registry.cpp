// The table of device models a topology can name; a new model is one file
// with its factory plus one line here.
#include "model.h"

namespace ftsim {
namespace {

constexpr struct {
    std::string_view name;
    ModelFactory make;
} kModels[] = {
    {"flash", makeFlash},
    {"loopback", makeLoopback},
    {"regs", makeRegs},
};

} // namespace

ModelFactory findModel(std::string_view name)
{
    for (const auto &m : kModels)
        if (m.name == name)
            return m.make;
    return nullptr;
}

} // namespace ftsim
