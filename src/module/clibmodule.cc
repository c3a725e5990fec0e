// The module entry: the method table and the initialisation of each
// interpreter (initclib for Python 2.7, PyInit_clib for Python 3).
//
// The rows keep a fixed order (the host's code and documentation number
// them); a row joins the table when its method works, never before. Each
// row names its method's fallback value: a method answers glue::Fail() when
// it has no answer, and the guard of its row turns that, or any C++
// exception, into the fallback.
#include <Python.h>

#include "module/methods.h"
#include "module/pyglue.h"

namespace {

using namespace glue::fallback;

// One row: the method behind its guard, which answers `Fallback` for any
// failure (glue::Guarded).
template <PyCFunction Method, PyObject* (*Fallback)()>
constexpr PyMethodDef Row(const char* name, const char* doc) {
  return {name, glue::Guarded<Method, Fallback>, METH_VARARGS, doc};
}

PyMethodDef ExtensionMethods[] = {
    Row<Method_CheckSum, Zero>("CheckSum", "Calculate checksum."),
    Row<Method_Decrypt, EmptyAndZero>("Decrypt", "Decrypt QVP received packet."),
    Row<Method_DecryptInPlace, NoneAndZero>("DecryptInPlace",
                                            "Decrypt QVP received packet (in-place)."),
    Row<Method_ToHTML, Error>("ToHTML", "Translate formated text to HTML."),
    Row<Method_HTMLToPlainDocEdit, NonePair>("HTMLToPlainDocEdit",
                                             "Translate HTML to plain text and DocEditData."),
    Row<Method_CalcMeetings, None>("CalcMeetings", "Calculate meetings."),
    Row<Method_SetDebugLog, BadParameter>("SetDebugLog", "Set log callback."),
    Row<Method_SecondsToDate, SevenZeros>("SecondsToDate", "ZQSecondsToDate"),
    Row<Method_DateToSeconds, Zero>("DateToSeconds", "ZQDateToSeconds"),
    Row<Method_GetDateTime, Zero>("GetDateTime", "ZQGetDateTime"),
    Row<Method_TimeZoneString, Unknown>("TimeZoneString", "ZQTimeZoneCodeToString"),
    Row<Method_CalculateTimeBracket, ZeroPair>("CalculateTimeBracket", "CalculateTimeBracket"),
    Row<Method_ConvertTime, Zero>("ConvertTime", "ZQConvertTime"),
    Row<Method_ConvertTimeToUTC, Zero>("ConvertTimeToUTC", "ZQConvertTimeToUTCFromTZData"),
    Row<Method_Initialize, Zero>("Initialize", "Initialize ZQ lib."),
    Row<Method_GetWebClient, None>("GetWebClient", "Retrieve WebClient object"),
    Row<Method_RemoveWebClient, None>("RemoveWebClient", "Remove WebClient instance"),
    Row<Method_SetSelfID, None>("SetSelfID", "Retrieve a unique ID"),
    Row<Method_OpenResourceFile, None>("OpenResourceFile", "Open resource file"),
    Row<Method_CloseResourceFile, None>("CloseResourceFile", "Close resource file"),
    Row<Method_GetStringResource, None>("GetStringResource", "Get string resource"),
    Row<Method_GetCommandStringResource, None>("GetCommandStringResource",
                                               "Get a menu string resource"),
    Row<Method_GetFormString, None>("GetFormString", "Get string from form"),
    Row<Method_GetFormTitle, None>("GetFormTitle", "Get title of form"),
    Row<Method_GetStringResourcesForJS, None>("GetStringResourcesForJS",
                                              "Get strings in .js format"),
    Row<Method_GetEnumerationString, None>("GetEnumerationString", "Get enumeration text"),
    Row<Method_Metrics, Zero>("Metrics", "Turn metrics ON or OFF"),
    Row<Method_UpdateMetrics, None>("UpdateMetrics", "Update metrics"),
    Row<Method_GetMetrics, None>("GetMetrics", "Get metrics data"),
    Row<Method_MakeThumbnailResFork, None>("MakeThumbnailResFork", "Make Thumbnail ResFork"),
    Row<Method_CreateScaledImage, None>("CreateScaledImage", "Scale an image"),
    Row<Method_CreateCroppedImage, None>("CreateCroppedImage", "Crop an image"),
    Row<Method_GetDefaultFieldValue, None>("GetDefaultFieldValue", "Get default field value"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The platform base asks every application for this entry; it does nothing
// in a module.
extern "C" __attribute__((visibility("default"))) void ApplMain() {}

#if PY_MAJOR_VERSION >= 3

// Python 3 uses multi-phase initialisation: PyInit_clib only hands over the
// module's definition, and the interpreter that imports it runs the exec
// slot below. The module has no per-module state (m_size 0): everything
// lives in process-wide statics (the registry, the metrics, the resource
// chain, the log callback), which belong to one interpreter. So the exec
// slot refuses every interpreter but the main one: a sub-interpreter gets
// ImportError, as it should, rather than objects of another interpreter.
// Importing again in the main interpreter (after removing the module from
// sys.modules) makes a new module object over the same statics, as a
// reload does under 2.7.
namespace {

int ExecModule(PyObject*) {
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    PyErr_SetString(PyExc_ImportError, "clib does not support sub-interpreters");
    return -1;
  }
  return 0;
}

PyModuleDef_Slot ModuleSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(ExecModule)},
    {0, nullptr},
};

PyModuleDef ModuleDef = {
    PyModuleDef_HEAD_INIT,
    "clib",            // m_name
    nullptr,           // m_doc: none, as under 2.7
    0,                 // m_size: no per-module state
    ExtensionMethods,  // m_methods
    ModuleSlots,       // m_slots
    nullptr,           // m_traverse
    nullptr,           // m_clear
    nullptr,           // m_free
};

}  // namespace

// PyMODINIT_FUNC exports the symbol under Python 3 already.
PyMODINIT_FUNC PyInit_clib() {
  return PyModuleDef_Init(&ModuleDef);
}

#else

PyMODINIT_FUNC __attribute__((visibility("default"))) initclib() {
  Py_InitModule4("clib", ExtensionMethods, nullptr, nullptr, PYTHON_API_VERSION);
}

#endif
