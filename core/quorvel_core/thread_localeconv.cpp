// localeconv() for the engine's own code, safe beside the host's.
//
// The C library's localeconv() fills one structure for the whole process from
// the calling thread's locale. The JSON library asks it for the decimal point
// at every parse and every write: a worker doing that in the "C" numbers and
// a host thread asking in a decimal-comma locale at the same moment read each
// other's answer, so a float could be read wrong, or the host handed ".".
// Every call in the engine's own objects is linked here instead
// (-Wl,--wrap): the same answer, from the calling thread's own locale, in the
// thread's own structure. The Lua library is a shared one, out of the wrap's
// reach: its number conversions still ask the C library's.
#include <langinfo.h>
#include <limits.h>
#include <locale.h>

namespace {

char* text(nl_item item) { return nl_langinfo(item); }

// The locale data marks a value it lacks with '\377'; localeconv says CHAR_MAX.
char number(nl_item item) {
  const char value = *nl_langinfo(item);
  return value == '\377' ? CHAR_MAX : value;
}

// A grouping that the data leaves out is "", as localeconv gives it.
char* grouping(nl_item item) {
  char* value = nl_langinfo(item);
  return *value == '\177' || *value == '\377' ? const_cast<char*>("") : value;
}

}  // namespace

extern "C" struct lconv* __wrap_localeconv() {
  thread_local struct lconv answer;
  answer = {.decimal_point = text(RADIXCHAR),
            .thousands_sep = text(THOUSEP),
            .grouping = grouping(GROUPING),
            .int_curr_symbol = text(INT_CURR_SYMBOL),
            .currency_symbol = text(CURRENCY_SYMBOL),
            .mon_decimal_point = text(MON_DECIMAL_POINT),
            .mon_thousands_sep = text(MON_THOUSANDS_SEP),
            .mon_grouping = grouping(MON_GROUPING),
            .positive_sign = text(POSITIVE_SIGN),
            .negative_sign = text(NEGATIVE_SIGN),
            .int_frac_digits = number(INT_FRAC_DIGITS),
            .frac_digits = number(FRAC_DIGITS),
            .p_cs_precedes = number(P_CS_PRECEDES),
            .p_sep_by_space = number(P_SEP_BY_SPACE),
            .n_cs_precedes = number(N_CS_PRECEDES),
            .n_sep_by_space = number(N_SEP_BY_SPACE),
            .p_sign_posn = number(P_SIGN_POSN),
            .n_sign_posn = number(N_SIGN_POSN),
            .int_p_cs_precedes = number(INT_P_CS_PRECEDES),
            .int_p_sep_by_space = number(INT_P_SEP_BY_SPACE),
            .int_n_cs_precedes = number(INT_N_CS_PRECEDES),
            .int_n_sep_by_space = number(INT_N_SEP_BY_SPACE),
            .int_p_sign_posn = number(INT_P_SIGN_POSN),
            .int_n_sign_posn = number(INT_N_SIGN_POSN)};
  return &answer;
}
