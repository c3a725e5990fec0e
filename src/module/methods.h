// The module's methods, one adapter each, grouped by the files that hold
// them. Each takes the positional arguments as one tuple (METH_VARARGS).
#ifndef CLIB_MODULE_METHODS_H_
#define CLIB_MODULE_METHODS_H_

#include <Python.h>

// methods_calendar.cc
PyObject* Method_CalcMeetings(PyObject* self, PyObject* args);
PyObject* Method_CalculateTimeBracket(PyObject* self, PyObject* args);

// methods_codec.cc
PyObject* Method_CheckSum(PyObject* self, PyObject* args);
PyObject* Method_Decrypt(PyObject* self, PyObject* args);
PyObject* Method_DecryptInPlace(PyObject* self, PyObject* args);

// methods_doc.cc
PyObject* Method_ToHTML(PyObject* self, PyObject* args);
PyObject* Method_HTMLToPlainDocEdit(PyObject* self, PyObject* args);

// methods_image.cc
PyObject* Method_MakeThumbnailResFork(PyObject* self, PyObject* args);
PyObject* Method_CreateScaledImage(PyObject* self, PyObject* args);
PyObject* Method_CreateCroppedImage(PyObject* self, PyObject* args);

// methods_metrics.cc
PyObject* Method_Metrics(PyObject* self, PyObject* args);
PyObject* Method_UpdateMetrics(PyObject* self, PyObject* args);
PyObject* Method_GetMetrics(PyObject* self, PyObject* args);

// methods_registry.cc
PyObject* Method_SetSelfID(PyObject* self, PyObject* args);
PyObject* Method_GetWebClient(PyObject* self, PyObject* args);
PyObject* Method_RemoveWebClient(PyObject* self, PyObject* args);

// methods_forms.cc
PyObject* Method_GetFormString(PyObject* self, PyObject* args);
PyObject* Method_GetFormTitle(PyObject* self, PyObject* args);
PyObject* Method_GetEnumerationString(PyObject* self, PyObject* args);
PyObject* Method_GetDefaultFieldValue(PyObject* self, PyObject* args);

// methods_resfile.cc
// The file a handle of OpenResourceFile names, when it is open now.
bool OpenHandle(long long handle, void** file);
// A malloc'd UTF-8 result as a Python string (None for null), then freed.
PyObject* TakeString(char* text);
PyObject* Method_OpenResourceFile(PyObject* self, PyObject* args);
PyObject* Method_CloseResourceFile(PyObject* self, PyObject* args);
PyObject* Method_GetStringResource(PyObject* self, PyObject* args);
PyObject* Method_GetCommandStringResource(PyObject* self, PyObject* args);
PyObject* Method_GetStringResourcesForJS(PyObject* self, PyObject* args);

// methods_timezone.cc
PyObject* Method_TimeZoneString(PyObject* self, PyObject* args);
PyObject* Method_ConvertTime(PyObject* self, PyObject* args);
PyObject* Method_ConvertTimeToUTC(PyObject* self, PyObject* args);

// startup.cc
PyObject* Method_SetDebugLog(PyObject* self, PyObject* args);
PyObject* Method_Initialize(PyObject* self, PyObject* args);

// methods_time.cc
PyObject* Method_SecondsToDate(PyObject* self, PyObject* args);
PyObject* Method_DateToSeconds(PyObject* self, PyObject* args);
PyObject* Method_GetDateTime(PyObject* self, PyObject* args);

#endif  // CLIB_MODULE_METHODS_H_
