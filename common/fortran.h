// Fixed-column records in the Fortran edit-descriptor style of the program's files and
// messages. Every fixed-column read or write of the program goes through this module.
//
// Writing supports: quoted literals ('..' with '' for a quote, "..." too), nX, Aw / A,
// Iw / Iw.m, Fw.d, Ew.d, Ew.dEe, Gw.d, kP scale factors (1PE, 1PG), repeat counts on
// descriptors and parenthesised groups, '/' (new record). Fields that do not fit are filled
// with asterisks, as a Fortran compiler does. Format reversion: when arguments remain at the
// end of the format, a new record starts and the last top-level group is reused.
//
// Output is gfortran's, digit for digit: values are rounded from their exact binary value
// (ties to even), a leading "0." loses its zero when the field is one column short, negative
// zero keeps its sign, Infinity/Inf/NaN as gfortran writes them. Also accepted: ':', Tc, TLn,
// TRn, SP/SS, nH literals, Dw.d.
//
// Reading supports Iw, Fw.d / Ew.d / Dw.d / Gw.d (blank field = 0; blanks inside or after a
// field are ignored, as Fortran's default BN; a field without a decimal point takes d implied
// decimals; an exponent may follow as E+02, D2 or just +02), Aw (A alone: the string's current
// length, or the rest of the record when it is empty), nX, Tc, TLn, TRn. A record holding
// '\n' is several records: '/' and format reversion move to the next one (a missing record
// is the end of the data: read() returns false). Reading never depends on the locale.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace pv::fortran {

using Arg = std::variant<int, long, float, double, std::string_view>;

// Formats the arguments under a format such as "(' Bank ',I2,' DIFC = ',F10.2)".
// Records are separated by '\n' in the result (no trailing newline).
std::string write(std::string_view format, std::initializer_list<Arg> args = {});

// Single edit descriptors (the building blocks of write()).
std::string fmt_i(long v, int w, int m = -1);
std::string fmt_f(double v, int w, int d, int scale = 0);
std::string fmt_e(double v, int w, int d, int scale = 0, int e = 0);
std::string fmt_g(double v, int w, int d, int scale = 0);
std::string fmt_a(std::string_view s, int w);  // right-aligned when shorter, left part kept

using Ref = std::variant<int*, float*, double*, std::string*>;

// Reads the fields of `record` under `format` (e.g. "(3F10.0)", "(10X,F10.0)",
// "(4(F8.0,F7.4,F5.4))"). Columns beyond the record's end read as blanks. Returns false on
// a field that is not a number of its kind (the variables read so far keep their values).
bool read(std::string_view format, std::string_view record, std::initializer_list<Ref> refs);

// Single fields: columns [col, col + w) (col 1-based) of a record.
bool read_i(std::string_view record, int col, int w, int& v);
bool read_f(std::string_view record, int col, int w, int d, float& v);
bool read_f(std::string_view record, int col, int w, int d, double& v);

// n fields of one kind at columns col, col + stride, col + 2 stride, ... (a repeated Iw or
// Fw.d of a data record); v[0..n-1] receive them. False at the first field that does not read.
bool read_repeat_i(std::string_view record, int col, int w, int n, int stride, int* v);
bool read_repeat_f(std::string_view record, int col, int w, int d, int n, int stride, float* v);

}  // namespace pv::fortran
