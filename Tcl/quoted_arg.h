// Arguments and numbers as error messages show them. An argument is quoted
// with at most kQuoteLimit bytes, the cut mark "..." included, cut at a
// character boundary, so that a huge word never comes back whole.
#ifndef TARNWICK_QUOTED_ARG_H
#define TARNWICK_QUOTED_ARG_H

#include <tcl.h>

#include "tcl_obj_ref.h"

inline constexpr int kQuoteLimit = 50;

class QuotedArg {
  public:
    explicit QuotedArg(Tcl_Obj *value) noexcept;
    [[nodiscard]] const char *c_str() const noexcept { return Tcl_GetString(text_.get()); }

  private:
    ObjRef text_;
};

// A 64-bit number as message text. Tcl_ObjPrintf reads %lld as a long, which
// has 32 bits on Windows, so wide numbers go in through %s.
class NumberText {
  public:
    explicit NumberText(Tcl_WideInt value) noexcept : text_(Tcl_NewWideIntObj(value)) {}
    [[nodiscard]] const char *c_str() const noexcept { return Tcl_GetString(text_.get()); }

  private:
    ObjRef text_;
};

// Tcl_GetIntFromObj, whose refusal quotes the whole word: here a word longer
// than kQuoteLimit is quoted cut, and the error code stays Tcl's.
[[nodiscard]] int getIntArg(Tcl_Interp *interp, Tcl_Obj *value, int *out);

#endif
