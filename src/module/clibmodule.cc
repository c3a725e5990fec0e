// The module entry: the method table and initclib.
//
// The rows keep a fixed order (the host's code and documentation number
// them); a row joins the table when its method works, never before.
#include <Python.h>

#include "module/methods.h"

namespace {

PyMethodDef ExtensionMethods[] = {
    // 1-6: CheckSum, Decrypt, DecryptInPlace, ToHTML, HTMLToPlainDocEdit,
    //      CalcMeetings join with their subsystems.
    {"SetDebugLog", Method_SetDebugLog, METH_VARARGS, "Set log callback."},
    {"SecondsToDate", Method_SecondsToDate, METH_VARARGS, "ZQSecondsToDate"},
    {"DateToSeconds", Method_DateToSeconds, METH_VARARGS, "ZQDateToSeconds"},
    {"GetDateTime", Method_GetDateTime, METH_VARARGS, "ZQGetDateTime"},
    // 11-14: TimeZoneString, CalculateTimeBracket, ConvertTime,
    //        ConvertTimeToUTC join with the time zones and the calendar.
    {"Initialize", Method_Initialize, METH_VARARGS, "Initialize ZQ lib."},
    // 16-33: the registry, resource files, forms, metrics and images join
    //        with their subsystems.
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The platform base asks every application for this entry; it does nothing
// in a module.
extern "C" __attribute__((visibility("default"))) void ApplMain() {}

PyMODINIT_FUNC __attribute__((visibility("default"))) initclib() {
  Py_InitModule4("clib", ExtensionMethods, nullptr, nullptr, PYTHON_API_VERSION);
}
