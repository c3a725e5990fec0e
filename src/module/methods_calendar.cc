// CalcMeetings and CalculateTimeBracket: the calendar.
//
// CalcMeetings(items, parameters) reads each item, a tuple of 21 values,
// into a tMeetingInfo (calendar/meeting.h) and the parameters, seven
// integers, into a tCalendarRequest; the core expands them
// (calendar/sorter.h) and the pieces come back as (width, [19-tuple, ...]).
//
// Item tuple (index: field):
//    0 StartDate        7 Foreign             14 webID (a string)
//    1 Duration         8 TaskStatus          15 SiteID
//    2 RepeatType       9 TaskCompletedDate   16 MessageID
//    3 BusyTime        10 MsgOptions (string) 17 ServerObjID
//    4 RepeatUntilDate 11 TimeZone            18 IsException
//    5 Colour          12 RepeatCustom1       19 IsExclusion
//    6 Todo            13 RepeatCustom2       20 HasExclusions
// Numbers are int or long, taken modulo 2^32 and narrowed to their field;
// a missing item, or one of another type (a string, a float, None), reads
// as 0, and an item that is not a tuple or list reads as all zeros. The
// strings are text (glue::TextBytes: str, unicode as UTF-8, or bytes);
// anything else reads as empty. The
// webID keeps at most 28 bytes, cut on a UTF-8 character boundary.
//
// Parameters: FirstTime, LastTime, DisplayTZ, SourceTZ, ContainerSubType
// (a signed byte), Flags, PrimaryObjID (signed 16-bit; -1 keeps duplicates).
//
// Result piece: (webID, MeetingStart, Duration, CompareDate,
// StartOfThisRepeat, MultidayEvent, Weight, BusyTime, Colour, Conflict,
// Continued, Overdue, AllDayEvent, Todo, Foreign, Row, RowSpan, ColumnStart,
// ColumnSpan), every number unsigned 32-bit. Pieces share their objects
// where the values agree: a piece's webID is its item's own str when the
// bytes are the same (under Python 3, its UTF-8 bytes), and equal numbers within one result are one int.
//
// The expansion runs without the interpreter's lock (glue::Unlocked) once
// the zones are loaded: the items are read into native records first and
// the pieces turned into tuples after, and the zones are then memory that
// stays put (a zone still unexpanded is expanded by the first thread to
// need it; the module declares no main thread, so every other thread that
// needs the zone meanwhile waits for it rather than giving up). Before the
// zones are loaded the expansion keeps the lock, since a lookup would read
// the resource chain.
#include <Python.h>  // first, as the interpreter's headers require

#include <cstring>
#include <vector>

#include "calendar/bracket.h"
#include "calendar/sorter.h"
#include "module/methods.h"
#include "module/pyglue.h"
#include "rez/textconv.h"
#include "time/timezone.h"
#include "time/zqdatetime.h"

namespace {

constexpr int kPieceFields = 19;

// Item `index` of a tuple or list as a new reference, or null.
PyObject* ItemAt(PyObject* item, Py_ssize_t index) {
  PyObject* value = nullptr;
  if (PyTuple_Check(item) && index < PyTuple_GET_SIZE(item))
    value = PyTuple_GET_ITEM(item, index);
  else if (PyList_Check(item) && index < PyList_GET_SIZE(item))
    value = PyList_GET_ITEM(item, index);
  Py_XINCREF(value);
  return value;
}

// The UTF-8 bytes of a text item (glue::TextBytes) into `out` (at most
// `max` bytes, cut on a character boundary); the count copied.
size_t StringBytes(PyObject* item, Py_ssize_t index, char* out, size_t max) {
  PyObject* value = ItemAt(item, index);
  if (value == nullptr) return 0;
  size_t n = 0;
  {
    const glue::TextBytes text(value);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    n = ZQUTF8CutPoint(bytes, text.size(), max);
    std::memcpy(out, bytes, n);
  }
  Py_DECREF(value);
  return n;
}

// `webID`: the item's webID value, a new reference, when it is a plain str
// itself (its bytes may become a piece's webID as they are); else null.
tMeetingInfo ReadItem(PyObject* item, PyObject** webID) {
  tMeetingInfo info{};
  auto num = [item](int index) { return glue::TupleIntValue(item, index); };
  info.StartDate = tZQTime(num(0));
  info.Duration = tZQTime(num(1));
  info.RepeatType = tUINT8(num(2));
  info.BusyTime = tUINT8(num(3));
  info.RepeatUntilDate = tZQTime(num(4));
  info.Colour = num(5);
  info.Todo = tUINT8(num(6));
  info.Foreign = tUINT8(num(7));
  info.TaskStatus = tUINT8(num(8));
  info.TaskCompletedDate = tZQTime(num(9));
  char options[2] = {0, 0};
  StringBytes(item, 10, options, sizeof options);
  info.MsgOptions = tUINT16(tUINT8(options[0]) | tUINT8(options[1]) << 8);
  info.TimeZone = num(11);  // one that does not exist becomes 0 in the core
  info.RepeatCustom1 = num(12);
  info.RepeatCustom2 = num(13);
  const size_t n = StringBytes(item, 14, info.webID, kWebIDSize - 1);
  info.webID[n] = '\0';
  *webID = ItemAt(item, 14);
  if (*webID != nullptr && !glue::IsText(*webID)) Py_CLEAR(*webID);
  info.SiteID = num(15);
  info.MessageID = num(16);
  info.ServerObjID = tINT16(num(17));
  info.IsException = tINT16(num(18));
  info.IsExclusion = tINT16(num(19));
  info.HasExclusions = tINT16(num(20));
  return info;
}

// The Python objects that the pieces of one call share, each held once
// with a reference of its own: every piece of an item carries that item's
// webID, and the times of a month's pieces take few distinct values.
class SharedObjects {
 public:
  explicit SharedObjects(size_t items) : given_(items, nullptr), made_(items, nullptr) {}
  ~SharedObjects() {
    for (PyObject* o : given_) Py_XDECREF(o);
    for (PyObject* o : made_) Py_XDECREF(o);
    for (const Slot& s : small_) Py_XDECREF(s.object);
    for (const Slot& s : ints_) Py_XDECREF(s.object);
  }
  SharedObjects(const SharedObjects&) = delete;
  SharedObjects& operator=(const SharedObjects&) = delete;

  // Takes over the reference to item `index`'s own str webID (or null).
  void SetGiven(size_t index, PyObject* webID) { given_[index] = webID; }

  // A new reference to a str of the bytes of `m.webID` (up to its NUL):
  // the item's own object when its bytes are those, else one made once
  // per item.
  PyObject* WebID(const tCalcdMeeting& m) {
    const size_t length = std::strlen(m.webID);
    PyObject* o = nullptr;
    if (m.ItemIndex < given_.size()) {
      o = given_[m.ItemIndex];
      if (o == nullptr || !SameBytes(o, m.webID, length)) {
        o = made_[m.ItemIndex];
        if (o == nullptr || !SameBytes(o, m.webID, length)) {
          Py_XDECREF(o);
          o = made_[m.ItemIndex] = glue::NewText(m.webID, Py_ssize_t(length));
          if (o == nullptr) return nullptr;
        }
      }
    } else {
      return glue::NewText(m.webID, Py_ssize_t(length));
    }
    Py_INCREF(o);
    return o;
  }

  // A new reference to an int of `value`.
  PyObject* Int(tUINT32 value) {
    Slot& s = value < kSmall ? small_[value] : ints_[(value * 0x9E3779B1u) >> (32 - kIntBits)];
    if (s.object == nullptr || s.value != value) {
      PyObject* o = glue::NewInt(long(value));  // 64-bit long: every tUINT32 fits
      if (o == nullptr) return nullptr;
      Py_XDECREF(s.object);
      s.object = o;
      s.value = value;
    }
    Py_INCREF(s.object);
    return s.object;
  }

 private:
  static constexpr int kIntBits = 12;
  static constexpr tUINT32 kSmall = 64;  // flags, counts and columns: by value
  struct Slot {
    tUINT32 value = 0;
    PyObject* object = nullptr;
  };

  static bool SameBytes(PyObject* str, const char* bytes, size_t length) {
    const glue::TextBytes text(str);
    return text.ok() && text.size() == length && std::memcmp(text.data(), bytes, length) == 0;
  }

  std::vector<PyObject*> given_, made_;
  std::vector<Slot> small_ = std::vector<Slot>(kSmall);
  std::vector<Slot> ints_ = std::vector<Slot>(size_t(1) << kIntBits);  // by a hash of the value
};

PyObject* PieceTuple(const tCalcdMeeting& m, SharedObjects* shared) {
  const tUINT32 values[kPieceFields - 1] = {
      m.MeetingStart, m.Duration,          m.CompareDate,  m.StartOfThisRepeat,
      m.MultidayEvent, tUINT32(m.Weight),  m.BusyTime,     tUINT32(m.Colour),
      m.Conflict,     m.Continued,         m.Overdue,      m.AllDayEvent,
      m.Todo,         m.Foreign,           m.Row,          m.RowSpan,
      m.ColumnStart,  m.ColumnSpan};
  PyObject* tuple = PyTuple_New(kPieceFields);
  if (tuple == nullptr) return nullptr;
  PyObject* id = shared->WebID(m);
  if (id == nullptr) {
    Py_DECREF(tuple);
    return nullptr;
  }
  PyTuple_SET_ITEM(tuple, 0, id);
  for (int i = 0; i < kPieceFields - 1; ++i) {
    PyObject* v = shared->Int(values[i]);
    if (v == nullptr) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, i + 1, v);
  }
  // Numbers and a string only: the tuple can never be part of a cycle, so
  // the collector need not track it (a month of pieces would otherwise make
  // it scan them all over and over while the list is built).
  PyObject_GC_UnTrack(tuple);
  return tuple;
}

}  // namespace

PyObject* Method_CalcMeetings(PyObject*, PyObject* args) {
  PyObject* list = nullptr;
  PyObject* parameters = nullptr;
  if (!glue::Parse(args, "OO", &list, &parameters)) return glue::Fail();
  if (!(PyList_Check(list) || PyTuple_Check(list)) || !glue::IsIntSequence(parameters))
    return glue::Fail();

  tCalendarRequest request{};
  request.FirstTime = tZQTime(glue::TupleIntValue(parameters, 0));
  request.LastTime = tZQTime(glue::TupleIntValue(parameters, 1));
  request.DisplayTZ = glue::TupleIntValue(parameters, 2);
  request.SourceTZ = glue::TupleIntValue(parameters, 3);
  request.ContainerSubType = tINT8(glue::TupleIntValue(parameters, 4));
  request.Flags = tMeetingSorterFlags(glue::TupleIntValue(parameters, 5));
  request.PrimaryObjID = tINT16(glue::TupleIntValue(parameters, 6));

  const Py_ssize_t count = PySequence_Fast_GET_SIZE(list);
  std::vector<tMeetingInfo> items;
  items.reserve(size_t(count));
  SharedObjects shared{size_t(count)};
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* webID = nullptr;
    items.push_back(ReadItem(PySequence_Fast_GET_ITEM(list, i), &webID));
    shared.SetGiven(size_t(i), webID);
  }

  // The clock and the cap are read here, with the lock held: the clock's
  // tzset reads TZ from the environment.
  tZQTime now = 0;
  ZQGetDateTime(&now);
  const size_t maxPieces = CalendarMaxPieces();
  std::vector<tCalcdMeeting> pieces;
  tUINT32 width = 0;
  if (ZQTimeZoneDataLoaded()) {
    const glue::Unlocked unlocked;
    width = CalculateMeetings(request, items.data(), items.size(), &pieces, maxPieces, &now);
  } else {
    // A lookup would load the zones from the resource chain, which the
    // methods that hold the lock change: the expansion keeps the lock.
    width = CalculateMeetings(request, items.data(), items.size(), &pieces, maxPieces, &now);
  }

  PyObject* out = PyList_New(Py_ssize_t(pieces.size()));
  if (out == nullptr) return glue::Fail();
  for (size_t i = 0; i < pieces.size(); ++i) {
    PyObject* piece = PieceTuple(pieces[i], &shared);
    if (piece == nullptr) {
      Py_DECREF(out);
      return glue::Fail();
    }
    PyList_SET_ITEM(out, Py_ssize_t(i), piece);
  }
  PyObject* w = glue::UInt(width);
  if (w == nullptr) {
    Py_DECREF(out);
    return glue::Fail();
  }
  PyObject* result = PyTuple_New(2);
  if (result == nullptr) {
    Py_DECREF(w);
    Py_DECREF(out);
    return glue::Fail();
  }
  PyTuple_SET_ITEM(result, 0, w);
  PyTuple_SET_ITEM(result, 1, out);
  return result;
}

PyObject* Method_CalculateTimeBracket(PyObject*, PyObject* args) {
  unsigned int suggested = 0;
  int form = 0, weekStart = 0;
  if (!glue::Parse(args, "Iii", &suggested, &form, &weekStart)) return glue::Fail();
  tUINT32 first = 0, last = 0;
  CalculateTimeBracket(suggested, form, &first, &last, weekStart);
  PyObject* result = PyTuple_New(2);
  if (result == nullptr) return glue::Fail();
  PyTuple_SET_ITEM(result, 0, glue::UInt(first));
  PyTuple_SET_ITEM(result, 1, glue::UInt(last));
  if (PyTuple_GET_ITEM(result, 0) == nullptr || PyTuple_GET_ITEM(result, 1) == nullptr) {
    Py_DECREF(result);
    return glue::Fail();
  }
  return result;
}
