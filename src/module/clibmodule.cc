// The module entry: the method table and initclib.
//
// The rows keep a fixed order (the host's code and documentation number
// them); a row joins the table when its method works, never before.
#include <Python.h>

#include "module/methods.h"

namespace {

PyMethodDef ExtensionMethods[] = {
    {"CheckSum", Method_CheckSum, METH_VARARGS, "Calculate checksum."},
    {"Decrypt", Method_Decrypt, METH_VARARGS, "Decrypt QVP received packet."},
    {"DecryptInPlace", Method_DecryptInPlace, METH_VARARGS,
     "Decrypt QVP received packet (in-place)."},
    // 4-6: ToHTML, HTMLToPlainDocEdit, CalcMeetings join with the document
    //      translators and the calendar.
    {"SetDebugLog", Method_SetDebugLog, METH_VARARGS, "Set log callback."},
    {"SecondsToDate", Method_SecondsToDate, METH_VARARGS, "ZQSecondsToDate"},
    {"DateToSeconds", Method_DateToSeconds, METH_VARARGS, "ZQDateToSeconds"},
    {"GetDateTime", Method_GetDateTime, METH_VARARGS, "ZQGetDateTime"},
    {"TimeZoneString", Method_TimeZoneString, METH_VARARGS, "ZQTimeZoneCodeToString"},
    // 12: CalculateTimeBracket joins with the calendar.
    {"ConvertTime", Method_ConvertTime, METH_VARARGS, "ZQConvertTime"},
    {"ConvertTimeToUTC", Method_ConvertTimeToUTC, METH_VARARGS, "ZQConvertTimeToUTCFromTZData"},
    {"Initialize", Method_Initialize, METH_VARARGS, "Initialize ZQ lib."},
    {"GetWebClient", Method_GetWebClient, METH_VARARGS, "Retrieve WebClient object"},
    {"RemoveWebClient", Method_RemoveWebClient, METH_VARARGS, "Remove WebClient instance"},
    {"SetSelfID", Method_SetSelfID, METH_VARARGS, "Retrieve a unique ID"},
    {"OpenResourceFile", Method_OpenResourceFile, METH_VARARGS, "Open resource file"},
    {"CloseResourceFile", Method_CloseResourceFile, METH_VARARGS, "Close resource file"},
    {"GetStringResource", Method_GetStringResource, METH_VARARGS, "Get string resource"},
    {"GetCommandStringResource", Method_GetCommandStringResource, METH_VARARGS,
     "Get a menu string resource"},
    // 23-24: GetFormString, GetFormTitle join with the forms.
    {"GetStringResourcesForJS", Method_GetStringResourcesForJS, METH_VARARGS,
     "Get strings in .js format"},
    // 26: GetEnumerationString joins with the forms.
    {"Metrics", Method_Metrics, METH_VARARGS, "Turn metrics ON or OFF"},
    {"UpdateMetrics", Method_UpdateMetrics, METH_VARARGS, "Update metrics"},
    {"GetMetrics", Method_GetMetrics, METH_VARARGS, "Get metrics data"},
    // 30-33: images and default field values join with their subsystems.
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The platform base asks every application for this entry; it does nothing
// in a module.
extern "C" __attribute__((visibility("default"))) void ApplMain() {}

PyMODINIT_FUNC __attribute__((visibility("default"))) initclib() {
  Py_InitModule4("clib", ExtensionMethods, nullptr, nullptr, PYTHON_API_VERSION);
}
