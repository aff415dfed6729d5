// Cutting quoted arguments to a message's length.
#include "quoted_arg.h"

#include <string_view>

namespace {

std::string_view textOf(Tcl_Obj *obj)
{
    int length = 0;
    const char *bytes = Tcl_GetStringFromObj(obj, &length);
    return {bytes, static_cast<std::size_t>(length)};
}

// Replaces the first whole copy of a long word in the result with its cut form.
void cutWordInResult(Tcl_Interp *interp, Tcl_Obj *word)
{
    const std::string_view text = textOf(word);
    if (text.size() <= static_cast<std::size_t>(kQuoteLimit))
        return;
    ObjRef result(Tcl_GetObjResult(interp));
    const std::string_view message = textOf(result.get());
    const std::size_t at = message.find(text);
    if (at == std::string_view::npos)
        return;
    Tcl_Obj *cut = Tcl_NewStringObj(message.data(), static_cast<int>(at));
    Tcl_AppendToObj(cut, QuotedArg(word).c_str(), -1);
    const std::string_view rest = message.substr(at + text.size());
    Tcl_AppendToObj(cut, rest.data(), static_cast<int>(rest.size()));
    Tcl_SetObjResult(interp, cut);
}

} // namespace

QuotedArg::QuotedArg(Tcl_Obj *value) noexcept : text_(Tcl_NewObj())
{
    const std::string_view text = textOf(value);
    Tcl_AppendLimitedToObj(text_.get(), text.data(), static_cast<int>(text.size()), kQuoteLimit, "...");
}

int getIntArg(Tcl_Interp *interp, Tcl_Obj *value, int *out)
{
    if (Tcl_GetIntFromObj(interp, value, out) == TCL_OK)
        return TCL_OK;
    cutWordInResult(interp, value);
    return TCL_ERROR;
}
