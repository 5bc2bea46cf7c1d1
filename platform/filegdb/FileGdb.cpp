/*
 * Wraps GDAL's OpenFileGDB driver in a geodatabase, table, row, cursor and shape buffer interface
 * whose calls report integer codes. A Geodatabase holds a shared DatasetState with the GDAL
 * dataset. Each table it opens or creates gets a TableState that shares that dataset state, and
 * rows and cursors in turn share the TableState, so openState sees the close of either level at
 * every level below it. Each public call runs inside guarded, which turns exceptions into codes,
 * and each failure stores its text in a per-thread last error that ErrorInfo returns. GDAL work
 * runs under QuietGdal, so error state and errno are read from a clean start after each call.
 */
#include "platform/filegdb/FileGdb.h"

#include "platform/filegdb/TableDefinition.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>

namespace filegdb {

namespace detail {

// Shared by the Geodatabase and every table opened from it; closing sets dataset to null, which
// every table then sees through openState.
struct DatasetState {
  GDALDataset *dataset = nullptr;
  // The narrow path, named in failure texts and checked for free space by failGdalWrite.
  std::string path;
};

// One per open of a table, shared by the Table and the rows and cursors made from it; a Table
// opened twice on the same layer has two states.
struct TableState {
  std::shared_ptr<DatasetState> dataset;
  // Belongs to the dataset and is valid only while it stays open, which is why openState checks
  // the dataset as well as open.
  OGRLayer *layer = nullptr;
  // Cleared by CloseTable and by the Table's destructor; rows and cursors still holding the state
  // then fail with kNotOpen.
  bool open = false;
  // A flag only: SetWriteLock sets it, while FreeWriteLock (which also flushes) and CloseTable
  // clear it.
  bool writeLock = false;
  // Whether the layer's geometry type has z; SetGeometry refuses z shapes when it is false.
  bool hasZ = false;
  // Field names in wide form, by GDAL field index, for lookups without
  // conversions.
  std::vector<std::wstring> wideNames;
  // Parallel to wideNames; true where the field's GDAL default is one of the two markers
  // createField sets, and settableField refuses writes to those fields.
  std::vector<bool> maintained; // Shape_Length / Shape_Area
};

} // namespace detail

using detail::DatasetState;
// Owns feature. table is the state whose layer definition made the feature, and Insert accepts the
// row only into that same state.
struct Row::Data {
  std::shared_ptr<detail::TableState> table;
  OGRFeature *feature = nullptr;
  ~Data() { delete feature; }
};


using detail::TableState;

namespace {

// ---------------------------------------------------------------- errors

struct LastError {
  // The code of the latest failure on this thread; a later success leaves it and text in place.
  int code = 0;
  std::wstring text;
};
// Thread-local, so each thread's calls see only their own failures in GetErrorDescription.
thread_local LastError lastError;

// One wide char per byte, sign-extended: ASCII stays as is, and byte 0xC3 becomes -61 and then
// 0xFFC3. toNarrowPath maps that range back to the byte, so narrow text survives the round trip.
std::wstring widen(const std::string &bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes)
    out.push_back(static_cast<wchar_t>(static_cast<unsigned short>(static_cast<signed char>(c))));
  return out;
}

// Records the failure and returns its code, so callers can write return fail(...).
int fail(int code, const std::string &text) {
  lastError.code = code;
  lastError.text = widen(text);
  return code;
}

// GDAL's last error text, or the fallback when GDAL gave none.
int failGdal(int code, const std::string &fallback) {
  // Only a message of failure level or above counts; warnings fall back. With fallback "x" and
  // GDAL's "y", the text is "x: y".
  const char *msg = CPLGetLastErrorMsg();
  if (CPLGetLastErrorType() >= CE_Failure && msg && *msg)
    return fail(code, fallback.empty() ? std::string(msg) : fallback + ": " + msg);
  return fail(code, fallback.empty() ? std::string("GDAL reported a failure") : fallback);
}

// True when the file system that holds path (or, while path does not exist
// yet, its folder) has no space left for this process. One that tells no
// sizes (0 blocks, as some FUSE file systems do) is not known to be full.
bool noSpaceLeft(const std::string &path) {
  struct statvfs info;
  // Fails while the geodatabase does not exist yet; its folder is tried instead: "/d/a.gdb" gives
  // "/d", "/a.gdb" gives "/", and "a.gdb" gives ".".
  if (statvfs(path.c_str(), &info) != 0) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (statvfs(folder.c_str(), &info) != 0)
      return false;
  }
  // f_bavail counts the blocks open to unprivileged processes, so a disk with only reserved blocks
  // left counts as full.
  return info.f_blocks != 0 && info.f_bavail == 0;
}

// failGdal for a call that writes into the geodatabase at gdbPath. GDAL's
// writers report a full disk as a plain failure, often without a text of
// their own: when the write stopped on a full disk (errno ENOSPC or EDQUOT,
// or no space left on the geodatabase's file system), the text says so and
// names the geodatabase.
int failGdalWrite(int code, const std::string &what, const std::string &gdbPath) {
  // errno is read first, because the statvfs calls in noSpaceLeft may overwrite it; QuietGdal set
  // it to 0, so any value here came from this call.
  const int error = errno;
  if (error == ENOSPC || error == EDQUOT || noSpaceLeft(gdbPath))
    return fail(code, what + ": the disk holding the geodatabase " + gdbPath + " is full");
  return failGdal(code, what);
}

// Silences GDAL's error printing for the duration of one call and starts the
// call with a clean error state (GDAL's and errno).
class QuietGdal {
public:
  // Clearing both error states here means a check after the call sees only what the call itself
  // reported.
  QuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    errno = 0;
  }
  // Pops the handler pushed above, in the destructor so that an exception also restores printing.
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal &) = delete;
  QuietGdal &operator=(const QuietGdal &) = delete;
};

void registerDriver() {
  // GDALAllRegister runs once even when several threads open geodatabases at the same time.
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

// f returns an int code. Exceptions become kFailure with their text, so none leave the interface.
template <class F> int guarded(F &&f) {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return fail(kFailure, "out of memory");
  } catch (const std::exception &e) {
    return fail(kFailure, e.what());
  } catch (...) {
    return fail(kFailure, "unexpected failure");
  }
}

// Encodes one code point as UTF-8: U+00E9 gives C3 A9 and U+20AC gives E2 82 AC. Callers pass no
// value above 0x10FFFF.
void appendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ---------------------------------------------------------------- fields

int fieldIndex(const TableState &t, std::wstring_view name) {
  // Field names are matched without regard to ASCII case; an exact match is
  // tried first as it is the common case.
  const auto &names = t.wideNames;
  // An exact pass first; the case-blind pass below runs only when it finds nothing.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name)
      return static_cast<int>(i);
  // Folds only A-Z, so "Name" matches "NAME", but other letters must match exactly. The first such
  // match wins.
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == name.size() &&
        std::equal(names[i].begin(), names[i].end(), name.begin(),
                   [&](wchar_t a, wchar_t b) { return lower(a) == lower(b); }))
      return static_cast<int>(i);
  return -1;
}

// Rebuilds both caches from the layer definition. It must follow any change to the fields, because
// fieldIndex and maintained use GDAL's field indexes.
void refreshFieldCache(TableState &t) {
  OGRFeatureDefn *defn = t.layer->GetLayerDefn();
  t.wideNames.clear();
  t.maintained.clear();
  for (int i = 0; i < defn->GetFieldCount(); ++i) {
    OGRFieldDefn *f = defn->GetFieldDefn(i);
    // Names are UTF-8 in GDAL; the ASCII names of a geodatabase map 1:1.
    std::wstring wide;
    const std::string name = f->GetNameRef();
    for (size_t k = 0; k < name.size();) {
      unsigned char c = static_cast<unsigned char>(name[k]);
      char32_t cp = c;
      // Decodes UTF-8: "é" is C3 A9, so extra is 1, cp starts as 0xC3 & 0x1F = 3 and becomes (3 <<
      // 6) | 0x29 = 0xE9.
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      // A lead byte whose continuation bytes would pass the end of the name stays as its own byte
      // value.
      if (extra && k + extra < name.size()) {
        cp = c & (0x3F >> extra);
        for (int e = 1; e <= extra; ++e)
          cp = (cp << 6) | (static_cast<unsigned char>(name[k + e]) & 0x3F);
      }
      wide.push_back(static_cast<wchar_t>(cp));
      k += 1 + extra;
    }
    t.wideNames.push_back(wide);
    const char *def = f->GetDefault();
    t.maintained.push_back(def && (EQUAL(def, "FILEGEODATABASE_SHAPE_LENGTH") ||
                                   EQUAL(def, "FILEGEODATABASE_SHAPE_AREA")));
  }
}

// Maps the definition's kind to a GDAL type and subtype, sets width, nullability, alias and
// default, and creates the field. It then checks that GDAL stored exactly that name and type,
// deleting the field otherwise.
int createField(TableState &t, const detail::FieldDef &f) {
  // The Integer kind keeps these starting values; the other kinds change one or both.
  OGRFieldType type = OFTInteger;
  OGRFieldSubType subType = OFSTNone;
  switch (f.kind) {
  case detail::FieldKind::SmallInteger:
    subType = OFSTInt16;
    break;
  case detail::FieldKind::Integer:
    break;
  case detail::FieldKind::Single:
    type = OFTReal;
    subType = OFSTFloat32;
    break;
  case detail::FieldKind::Double:
  case detail::FieldKind::ShapeLength:
  case detail::FieldKind::ShapeArea:
    type = OFTReal;
    break;
  case detail::FieldKind::String:
    type = OFTString;
    break;
  case detail::FieldKind::Date:
    type = OFTDateTime;
    break;
  case detail::FieldKind::Blob:
    type = OFTBinary;
    break;
  case detail::FieldKind::ObjectId:
  case detail::FieldKind::Geometry:
    // The object id and geometry fields come from the CreateLayer options in CreateTable, never
    // from here.
    return fail(kInvalidArgument, "field " + f.name + ": a table has only one " +
                                      (f.kind == detail::FieldKind::ObjectId ? "object id"
                                                                            : "geometry") +
                                      " field, created with the table");
  }
  OGRFieldDefn defn(f.name.c_str(), type);
  defn.SetSubType(subType);
  // Width applies to strings only, taken from the definition's length.
  if (type == OFTString)
    defn.SetWidth(f.length);
  defn.SetNullable(f.nullable);
  // The alias is stored only when it differs from the name.
  if (!f.alias.empty() && f.alias != f.name)
    defn.SetAlternativeName(f.alias.c_str());
  // These kinds get marker defaults in place of any given default value; refreshFieldCache reads
  // them back as maintained.
  if (f.kind == detail::FieldKind::ShapeLength) {
    defn.SetDefault("FILEGEODATABASE_SHAPE_LENGTH");
  } else if (f.kind == detail::FieldKind::ShapeArea) {
    defn.SetDefault("FILEGEODATABASE_SHAPE_AREA");
  } else if (f.defaultValue && subType != OFSTNone) {
    // GDAL writes no default for 16-bit integers and single floats.
    return fail(kNotSupported, "field " + f.name + ": a default value for type " + f.typeName +
                                   " is not stored by this geodatabase layer");
  } else if (f.defaultValue) {
    const std::string &v = *f.defaultValue;
    // The whole text must parse as a number: "12" and "1e3" pass, while "12a" and "" fail.
    if (type == OFTInteger || type == OFTReal) {
      char *end = nullptr;
      std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0')
        return fail(kInvalidArgument,
                    "field " + f.name + ": default value \"" + v + "\" is not a number");
      defn.SetDefault(v.c_str());
    } else if (type == OFTString) {
      // Quoted for SQL with each apostrophe doubled: O'Brien becomes 'O''Brien'.
      std::string q = "'";
      for (char c : v) {
        q.push_back(c);
        if (c == '\'')
          q.push_back('\'');
      }
      q.push_back('\'');
      defn.SetDefault(q.c_str());
    } else if (!v.empty()) {
      return fail(kNotSupported, "field " + f.name + ": a default value for type " +
                                     f.typeName + " is not supported");
    }
  }
  // The count before creation gives the index the new field must take.
  const int before = t.layer->GetLayerDefn()->GetFieldCount();
  if (t.layer->CreateField(&defn, FALSE) != OGRERR_NONE)
    return failGdalWrite(kInvalidArgument, "field " + f.name + " cannot be created", t.dataset->path);
  OGRFeatureDefn *ldefn = t.layer->GetLayerDefn();
  // Any count other than one more means GDAL did not add exactly this field.
  if (ldefn->GetFieldCount() != before + 1)
    return fail(kFailure, "field " + f.name + " was not created");
  OGRFieldDefn *made = ldefn->GetFieldDefn(before);
  // GDAL may store a name other than the one asked for. The comparison is exact, so a change of
  // case counts as well, and the field is removed so the table keeps no field under another name.
  if (std::string(made->GetNameRef()) != f.name) {
    t.layer->DeleteField(before);
    return fail(kInvalidArgument, "field name " + f.name +
                                      " is not valid in a file geodatabase (it would be stored as " +
                                      made->GetNameRef() + ")");
  }
  // The type and subtype must both survive, so that settableField and readableField see the
  // expected type.
  if (made->GetType() != type || made->GetSubType() != subType) {
    t.layer->DeleteField(before);
    return fail(kNotSupported,
                "field " + f.name + ": type " + f.typeName + " would be stored as another type");
  }
  return kSuccess;
}

// Table names are compared without regard to case, so creating "Parcels" beside "PARCELS" is
// refused.
bool sameName(const std::string &a, const std::string &b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Checked from the outside in, so the text names which level is closed: the Table object, the
// table, or its geodatabase.
int openState(const std::shared_ptr<TableState> &t) {
  if (!t)
    return fail(kNotOpen, "the table is not open");
  if (!t->open)
    return fail(kNotOpen, "the table is closed");
  if (!t->dataset || !t->dataset->dataset)
    return fail(kNotOpen, "the geodatabase of the table is closed");
  return kSuccess;
}

// Writes the rows inserted so far, with the table's header and indexes.
int flushTable(TableState &t) {
  // SyncToDisk writes the pending rows; a failure is checked against a full disk first.
  if (t.layer->SyncToDisk() != OGRERR_NONE)
    return failGdalWrite(kFailure, "the rows of the table cannot be written", t.dataset->path);
  return kSuccess;
}

} // namespace

// Code points become UTF-8, except the sign-extended bytes that widen makes, which return to
// single bytes, and values beyond Unicode, which become '?'.
std::string toNarrowPath(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    const auto u = static_cast<std::uint32_t>(w);
    // 0xFFC3 gives back byte 0xC3; any character in this range is written as its low byte and is
    // not encoded.
    if (u >= 0xFF80 && u <= 0xFFFF)
      out.push_back(static_cast<char>(u & 0xFF));
    else if (u > 0x10FFFF)
      out.push_back('?');
    else
      appendUtf8(out, static_cast<char32_t>(u));
  }
  return out;
}

// ---------------------------------------------------------------- error info

int ErrorInfo::GetErrorDescription(int code, std::wstring &description) {
  try {
    // The stored text is returned only when the code matches this thread's latest failure, so
    // another code gets the generic text.
    if (code == lastError.code && !lastError.text.empty()) {
      description = lastError.text;
      return kSuccess;
    }
    const char *text = nullptr;
    switch (code) {
    case kSuccess: text = "success"; break;
    case kNoMoreRows: text = "no more rows"; break;
    case kFailure: text = "the geodatabase operation failed"; break;
    case kInvalidArgument: text = "invalid argument"; break;
    case kNotFound: text = "not found"; break;
    case kNotOpen: text = "the object is not open"; break;
    case kAlreadyExists: text = "already exists"; break;
    case kNotSupported: text = "not supported"; break;
    // An unknown code still fills description, but the call returns kInvalidArgument.
    default:
      description = widen("unknown error code " + std::to_string(code));
      return kInvalidArgument;
    }
    description = widen(text);
    return kSuccess;
  } catch (...) {
    return kFailure;
  }
}

// ---------------------------------------------------------------- geodatabase

Geodatabase::Geodatabase() = default;

// Closes quietly and reports nothing. Setting the pointer to null lets tables that share the state
// see the geodatabase closed.
Geodatabase::~Geodatabase() {
  if (state_ && state_->dataset) {
    QuietGdal quiet;
    GDALClose(state_->dataset);
    state_->dataset = nullptr;
  }
}

int CreateGeodatabase(std::wstring_view path, Geodatabase &geodatabase) {
  return guarded([&] {
    // An object that already holds an open geodatabase is never replaced.
    if (geodatabase.state_ && geodatabase.state_->dataset)
      return fail(kInvalidArgument, "this object already holds an open geodatabase");
    const std::string p = toNarrowPath(path);
    if (p.empty())
      return fail(kInvalidArgument, "the path of the geodatabase is empty");
    struct stat st;
    // lstat refuses any existing entry, even a link whose target is gone.
    if (lstat(p.c_str(), &st) == 0)
      return fail(kAlreadyExists, p + " already exists");
    registerDriver();
    QuietGdal quiet;
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("OpenFileGDB");
    if (!driver)
      return fail(kNotSupported, "GDAL has no OpenFileGDB driver");
    // Zero sizes and no band type: only vector content is made.
    GDALDataset *ds = driver->Create(p.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    // The path may not exist after a failure, so failGdalWrite checks its folder for free space.
    if (!ds)
      return failGdalWrite(kFailure, "cannot create the geodatabase " + p, p);
    auto state = std::make_shared<DatasetState>();
    state->dataset = ds;
    state->path = p;
    geodatabase.state_ = state;
    return static_cast<int>(kSuccess);
  });
}

int OpenGeodatabase(std::wstring_view path, Geodatabase &geodatabase) {
  return guarded([&] {
    if (geodatabase.state_ && geodatabase.state_->dataset)
      return fail(kInvalidArgument, "this object already holds an open geodatabase");
    const std::string p = toNarrowPath(path);
    struct stat st;
    // stat follows links, so a link to a geodatabase folder opens.
    if (p.empty() || stat(p.c_str(), &st) != 0)
      return fail(kNotFound, "the geodatabase " + p + " does not exist");
    if (!S_ISDIR(st.st_mode))
      return fail(kInvalidArgument, p + " is not a file geodatabase folder");
    registerDriver();
    QuietGdal quiet;
    const char *const drivers[] = {"OpenFileGDB", nullptr};
    // Only the OpenFileGDB driver is tried, in update mode, so a read-only source fails here.
    auto *ds = GDALDataset::FromHandle(
        GDALOpenEx(p.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr));
    if (!ds)
      return failGdal(kFailure, p + " is not a file geodatabase that can be opened for writing");
    auto state = std::make_shared<DatasetState>();
    state->dataset = ds;
    state->path = p;
    geodatabase.state_ = state;
    return static_cast<int>(kSuccess);
  });
}

int CloseGeodatabase(Geodatabase &geodatabase) {
  return guarded([&] {
    if (!geodatabase.state_ || !geodatabase.state_->dataset)
      return fail(kNotOpen, "no geodatabase is open");
    QuietGdal quiet;
    // The pointer is cleared even when closing fails, so the object can open another geodatabase.
    GDALClose(geodatabase.state_->dataset);
    geodatabase.state_->dataset = nullptr;
    // QuietGdal reset GDAL's error state, so a failure seen here came from the close.
    if (CPLGetLastErrorType() >= CE_Failure)
      return failGdalWrite(kFailure, "closing the geodatabase failed", geodatabase.state_->path);
    return static_cast<int>(kSuccess);
  });
}

int DeleteGeodatabase(std::wstring_view path) {
  return guarded([&] {
    namespace fs = std::filesystem;
    std::string p = toNarrowPath(path);
    // Trailing slashes are dropped so the name checks see the folder: "/d/a.gdb//" becomes
    // "/d/a.gdb", and a lone "/" stays.
    while (p.size() > 1 && p.back() == '/')
      p.pop_back();
    struct stat st;
    if (p.empty() || lstat(p.c_str(), &st) != 0)
      return fail(kNotFound, "the geodatabase " + p + " does not exist");
    // lstat does not follow a link, so a link is refused, not the folder it points to.
    if (S_ISLNK(st.st_mode))
      return fail(kInvalidArgument, p + " is a link; only a geodatabase folder itself is deleted");
    if (!S_ISDIR(st.st_mode))
      return fail(kInvalidArgument, p + " is not a folder");
    const fs::path folder(p);
    // "a.gdb" passes; ".gdb" and "a.txt" fail.
    if (folder.filename().string().size() <= 4 || folder.extension() != ".gdb")
      return fail(kInvalidArgument, p + " is not named like a geodatabase (*.gdb)");
    // The folder must also hold this system table as a regular file before anything is removed.
    const std::string system = p + "/a00000001.gdbtable";
    if (lstat(system.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return fail(kInvalidArgument, p + " holds no geodatabase system table");
    std::error_code ec;
    // The error_code form reports failure in ec and does not throw.
    fs::remove_all(folder, ec); // removes links as links
    if (ec)
      return fail(kFailure, "cannot delete " + p + ": " + ec.message());
    return static_cast<int>(kSuccess);
  });
}

int Geodatabase::CreateTable(const std::string &definition, std::wstring_view parentPath,
                             Table &table) {
  return guarded([&] {
    if (!state_ || !state_->dataset)
      return fail(kNotOpen, "no geodatabase is open");
    if (table.state_ && table.state_->open)
      return fail(kInvalidArgument, "the table object is already open");
    // Only the root, given as empty or "\", is accepted.
    if (!(parentPath.empty() || parentPath == L"\\"))
      return fail(kNotSupported, "tables can only be created at the root of the geodatabase, not in " +
                                     toNarrowPath(parentPath));
    detail::TableDef def;
    std::string error = detail::parseTableDefinition(definition, def);
    if (!error.empty())
      return fail(kInvalidArgument, error);

    QuietGdal quiet;
    GDALDataset *ds = state_->dataset;
    // Compared without regard to case, before CreateLayer is called.
    for (int i = 0; i < ds->GetLayerCount(); ++i)
      if (sameName(ds->GetLayer(i)->GetName(), def.name))
        return fail(kAlreadyExists, "a table named " + def.name + " already exists");

    OGRwkbGeometryType geomType = wkbNone;
    const detail::GeometryDef &g = def.geometry;
    // Lines and polygons are always created as their multi types; SetGeometry and AddField rely on
    // those layer types.
    switch (g.kind) {
    case detail::GeometryKind::None: geomType = wkbNone; break;
    case detail::GeometryKind::Point: geomType = wkbPoint; break;
    case detail::GeometryKind::Multipoint: geomType = wkbMultiPoint; break;
    case detail::GeometryKind::Polyline: geomType = wkbMultiLineString; break;
    case detail::GeometryKind::Polygon: geomType = wkbMultiPolygon; break;
    }
    // Z and M flags apply only to tables with geometry.
    if (geomType != wkbNone) {
      if (g.hasZ)
        geomType = OGR_GT_SetZ(geomType);
      if (g.hasM)
        geomType = OGR_GT_SetM(geomType);
    }

    CPLStringList options;
    options.SetNameValue("FID", def.oidName.c_str());
    options.SetNameValue("TIME_IN_UTC", "NO");
    if (!def.alias.empty() && def.alias != def.name)
      options.SetNameValue("LAYER_ALIAS", def.alias.c_str());
    if (!def.configurationKeyword.empty())
      options.SetNameValue("CONFIGURATION_KEYWORD", def.configurationKeyword.c_str());
    OGRSpatialReference srs;
    bool haveSrs = false;
    if (geomType != wkbNone) {
      options.SetNameValue("GEOMETRY_NAME", def.shapeName.c_str());
      const detail::SpatialReferenceDef &sr = g.spatialReference;
      // Only values the definition gives are set; "%.17g" writes each double with enough digits to
      // read back the same value.
      auto set = [&](const char *key, const std::optional<double> &v) {
        if (v)
          options.SetNameValue(key, CPLSPrintf("%.17g", *v));
      };
      set("XORIGIN", sr.xOrigin);
      set("YORIGIN", sr.yOrigin);
      set("XYSCALE", sr.xyScale);
      set("XYTOLERANCE", sr.xyTolerance);
      if (g.hasZ) {
        set("ZORIGIN", sr.zOrigin);
        set("ZSCALE", sr.zScale);
        set("ZTOLERANCE", sr.zTolerance);
      }
      if (g.hasM) {
        set("MORIGIN", sr.mOrigin);
        set("MSCALE", sr.mScale);
        set("MTOLERANCE", sr.mTolerance);
      }
      // Traditional GIS order keeps x as the first coordinate whatever axis order the reference
      // defines.
      srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      // WKT wins over a wkid. With neither, the layer has no spatial reference.
      if (!sr.wkt.empty()) {
        if (srs.importFromWkt(sr.wkt.c_str()) != OGRERR_NONE)
          return fail(kInvalidArgument, "the spatial reference WKT cannot be read");
        haveSrs = true;
      } else if (sr.wkid > 0) {
        if (srs.importFromEPSG(sr.wkid) != OGRERR_NONE)
          return fail(kNotSupported,
                      "spatial reference " + std::to_string(sr.wkid) + " is not known");
        haveSrs = true;
      }
    }

    OGRLayer *layer = ds->CreateLayer(def.name.c_str(), haveSrs ? &srs : nullptr, geomType,
                                      options.List());
    if (!layer)
      return failGdalWrite(kFailure, "table " + def.name + " cannot be created", state_->path);
    // DeleteLayer takes an index, so the layer is found by pointer. Each failure below calls this
    // so that no half-made table remains.
    auto dropLayer = [&] {
      for (int i = 0; i < ds->GetLayerCount(); ++i)
        if (ds->GetLayer(i) == layer) {
          ds->DeleteLayer(i);
          break;
        }
    };
    // The name is read before dropLayer, which destroys the layer.
    if (std::string(layer->GetName()) != def.name) {
      const std::string stored = layer->GetName();
      dropLayer();
      return fail(kInvalidArgument, "table name " + def.name +
                                        " is not valid in a file geodatabase (it would be stored as " +
                                        stored + ")");
    }
    const char *fid = layer->GetFIDColumn();
    const char *geom = layer->GetGeometryColumn();
    // The object id and shape field names must also be stored as given; for tables without
    // geometry, only the object id is checked.
    if (std::string(fid ? fid : "") != def.oidName ||
        (geomType != wkbNone && std::string(geom ? geom : "") != def.shapeName)) {
      const std::string stored = std::string(fid ? fid : "") + ", " + (geom ? geom : "");
      dropLayer();
      return fail(kInvalidArgument, "the object id or shape field name of " + def.name +
                                        " is not valid in a file geodatabase (it would be stored as " +
                                        stored + ")");
    }
    auto state = std::make_shared<TableState>();
    state->dataset = state_;
    state->layer = layer;
    state->open = true;
    state->hasZ = g.hasZ;
    // Ordinary fields go first, then the shape fields, which is their order in the table.
    for (const detail::FieldDef &f : def.fields) {
      int rc = createField(*state, f);
      if (rc != kSuccess) {
        dropLayer();
        return rc;
      }
    }
    for (const detail::FieldDef &f : def.shapeFields) {
      int rc = createField(*state, f);
      if (rc != kSuccess) {
        dropLayer();
        return rc;
      }
    }
    for (const detail::IndexDef &ix : def.indexes) {
      // The name goes into an SQL statement: letters, digits and '_' only.
      const bool plain =
          !ix.name.empty() && std::isalpha(static_cast<unsigned char>(ix.name[0])) &&
          std::all_of(ix.name.begin(), ix.name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
          });
      if (!plain) {
        dropLayer();
        return fail(kInvalidArgument, "index name " + ix.name +
                                          " is not valid (letters, digits and _ only)");
      }
      // Table and field names passed GDAL's name rules above, so they are
      // plain as well.
      const std::string sql = "CREATE INDEX " + ix.name + " ON " + def.name + "(" + ix.field + ")";
      // Resets GDAL's error state so that the check below sees only this statement.
      CPLErrorReset();
      OGRLayer *result = ds->ExecuteSQL(sql.c_str(), nullptr, nullptr);
      // A result set, if any, belongs to the dataset and is handed back to it.
      if (result)
        ds->ReleaseResultSet(result);
      if (CPLGetLastErrorType() >= CE_Failure) {
        int rc = failGdalWrite(kFailure, "index " + ix.name + " cannot be created", state_->path);
        dropLayer();
        return rc;
      }
    }
    // Runs after every field exists, so the caches cover all of them.
    refreshFieldCache(*state);
    table.state_ = state;
    return static_cast<int>(kSuccess);
  });
}

int Geodatabase::OpenTable(std::wstring_view path, Table &table) {
  return guarded([&] {
    if (!state_ || !state_->dataset)
      return fail(kNotOpen, "no geodatabase is open");
    if (table.state_ && table.state_->open)
      return fail(kInvalidArgument, "the table object is already open");
    std::string name = toNarrowPath(path);
    // A leading backslash marks the root: "\Parcels" names "Parcels".
    if (!name.empty() && name[0] == '\\')
      name.erase(0, 1);
    QuietGdal quiet;
    OGRLayer *layer = nullptr;
    // Matching ignores case; when several layers match, the last one is kept.
    for (int i = 0; i < state_->dataset->GetLayerCount(); ++i)
      if (sameName(state_->dataset->GetLayer(i)->GetName(), name))
        layer = state_->dataset->GetLayer(i);
    if (!layer)
      return fail(kNotFound, "the geodatabase has no table " + name);
    auto state = std::make_shared<TableState>();
    state->dataset = state_;
    state->layer = layer;
    state->open = true;
    // Taken from the stored layer, since an opened table has no definition to read it from.
    state->hasZ = OGR_GT_HasZ(layer->GetGeomType());
    refreshFieldCache(*state);
    table.state_ = state;
    return static_cast<int>(kSuccess);
  });
}

int Geodatabase::CloseTable(Table &table) {
  return guarded([&] {
    if (!table.state_ || !table.state_->open)
      return fail(kNotOpen, "the table is not open");
    // The table must share this object's dataset state, not just point to the same files.
    if (table.state_->dataset != state_)
      return fail(kInvalidArgument, "the table belongs to another geodatabase object");
    if (!state_ || !state_->dataset) {
      // The table is marked closed even though nothing can be flushed.
      table.state_->open = false;
      return fail(kNotOpen, "the geodatabase of the table is closed");
    }
    QuietGdal quiet;
    // Flags are cleared before the flush, so the table ends closed even when the flush fails.
    table.state_->writeLock = false;
    table.state_->open = false;
    return flushTable(*table.state_);
  });
}

// ---------------------------------------------------------------- table

Table::Table() = default;

Table::~Table() {
  // Marks the shared state closed without flushing, so rows and cursors still holding it fail with
  // kNotOpen.
  if (state_)
    state_->open = false;
}

int Table::AddField(const std::string &fieldDefinition) {
  return guarded([&] {
    int rc = openState(state_);
    if (rc != kSuccess)
      return rc;
    detail::FieldDef f;
    std::string error = detail::parseFieldDefinition(fieldDefinition, f);
    if (!error.empty())
      return fail(kInvalidArgument, error);
    const OGRwkbGeometryType g = wkbFlatten(state_->layer->GetGeomType());
    // Shape_Length fits line and polygon tables; Shape_Area fits polygon tables only.
    if ((f.kind == detail::FieldKind::ShapeLength &&
         g != wkbMultiPolygon && g != wkbMultiLineString) ||
        (f.kind == detail::FieldKind::ShapeArea && g != wkbMultiPolygon))
      return fail(kInvalidArgument, "field " + f.name + " does not fit the geometry of the table");
    // Matching ignores ASCII case, as with every field lookup.
    if (fieldIndex(*state_, widen(f.name)) >= 0)
      return fail(kAlreadyExists, "the table already has a field " + f.name);
    QuietGdal quiet;
    rc = createField(*state_, f);
    // Refreshed whatever createField returned, since it may have added and then deleted a field.
    refreshFieldCache(*state_);
    return rc;
  });
}

int Table::CreateRowObject(Row &row) {
  return guarded([&] {
    int rc = openState(state_);
    if (rc != kSuccess)
      return rc;
    // d_ is null when the Row constructor's allocation failed.
    if (!row.d_)
      return fail(kFailure, "out of memory");
    // The feature follows the layer definition as it is now, so a field added later needs a new
    // row object.
    OGRFeature *feature = new OGRFeature(state_->layer->GetLayerDefn());
    delete row.d_->feature;
    row.d_->feature = feature;
    row.d_->table = state_;
    return static_cast<int>(kSuccess);
  });
}

int Table::Insert(Row &row) {
  return guarded([&] {
    int rc = openState(state_);
    if (rc != kSuccess)
      return rc;
    if (!row.d_ || !row.d_->feature)
      return fail(kNotOpen, "the row has not been created");
    // The check compares the state, so a row from another open of the same table is refused.
    if (row.d_->table != state_)
      return fail(kInvalidArgument, "the row belongs to another table");
    QuietGdal quiet;
    // A null FID makes the layer assign a new object id, so the same row can be inserted again.
    row.d_->feature->SetFID(OGRNullFID);
    if (state_->layer->CreateFeature(row.d_->feature) != OGRERR_NONE)
      return failGdalWrite(kFailure, "the row cannot be inserted", state_->dataset->path);
    return static_cast<int>(kSuccess);
  });
}

int Table::SetWriteLock() {
  return guarded([&] {
    int rc = openState(state_);
    if (rc != kSuccess)
      return rc;
    // Only a flag is set; nothing is locked on disk.
    state_->writeLock = true;
    return static_cast<int>(kSuccess);
  });
}

int Table::FreeWriteLock() {
  return guarded([&] {
    int rc = openState(state_);
    if (rc != kSuccess)
      return rc;
    if (!state_->writeLock)
      return fail(kInvalidArgument, "the table holds no write lock");
    state_->writeLock = false;
    QuietGdal quiet;
    // Releasing the lock writes the rows inserted so far.
    return flushTable(*state_);
  });
}

int Table::Search(std::wstring_view subfields, std::wstring_view whereClause, bool,
                  EnumRows &rows) {
  return guarded([&] {
    int rc = openState(state_);
    if (rc != kSuccess)
      return rc;
    // Check the field list: "*" or names of this table.
    std::wstring_view rest = subfields;
    // The list is only checked; the rows read still carry every field. Spaces around names are
    // trimmed: "OBJECTID, Shape ,NAME" gives three names.
    while (!rest.empty()) {
      size_t comma = rest.find(L',');
      std::wstring_view item = rest.substr(0, comma);
      rest = comma == std::wstring_view::npos ? std::wstring_view() : rest.substr(comma + 1);
      while (!item.empty() && item.front() == L' ')
        item.remove_prefix(1);
      while (!item.empty() && item.back() == L' ')
        item.remove_suffix(1);
      if (item == L"*")
        continue;
      std::string narrow = toNarrowPath(item);
      const char *fid = state_->layer->GetFIDColumn();
      const char *geom = state_->layer->GetGeometryColumn();
      // Each name must be a field, the object id column or the geometry column, each matched
      // without regard to case.
      if (fieldIndex(*state_, item) < 0 && !sameName(narrow, fid ? fid : "") &&
          !sameName(narrow, geom ? geom : ""))
        return fail(kNotFound, "the table has no field " + narrow);
    }
    QuietGdal quiet;
    const std::string where = toNarrowPath(whereClause);
    // The filter sits on the layer the table state shares, so it applies to every cursor of this
    // table; an empty clause clears it.
    if (state_->layer->SetAttributeFilter(where.empty() ? nullptr : where.c_str()) !=
        OGRERR_NONE)
      return failGdal(kInvalidArgument, "the where clause \"" + where + "\" cannot be used");
    // Reading restarts from the first row for every cursor on this table.
    state_->layer->ResetReading();
    rows.table_ = state_;
    return static_cast<int>(kSuccess);
  });
}

int Table::GetRowCount(std::int64_t &count) const {
  return guarded([&] {
    int rc = openState(state_);
    if (rc != kSuccess)
      return rc;
    QuietGdal quiet;
    // Counts by reading when needed, and honours the attribute filter the last Search set.
    count = state_->layer->GetFeatureCount(TRUE);
    return static_cast<int>(kSuccess);
  });
}

// ---------------------------------------------------------------- rows

Row::Row() : d_(new (std::nothrow) Data) {}
// Destroying Data deletes the row's feature.
Row::~Row() = default;

namespace {

// Fails with kInvalidArgument and names the expected type.
int wrongType(std::wstring_view name, const char *what) {
  return fail(kInvalidArgument, "field " + toNarrowPath(name) + " is not " + what);
}

// The index of a field of the row's table; fails for a row not created yet.
int existingField(const Row::Data *d, std::wstring_view name, int &index) {
  // The row must have a feature and a table, as CreateRowObject and Next give it.
  if (!d || !d->feature || !d->table)
    return fail(kNotOpen, "the row has not been created");
  index = fieldIndex(*d->table, name);
  if (index < 0)
    return fail(kNotFound, "the table has no field " + toNarrowPath(name));
  return kSuccess;
}

// A field a value of the given type may be stored in: not maintained by the
// geodatabase and of that type (what names the type in the error text).
int settableField(const Row::Data *d, std::wstring_view name, OGRFieldType type, const char *what,
                  int &index) {
  int rc = existingField(d, name, index);
  if (rc != kSuccess)
    return rc;
  // Shape_Length and Shape_Area are filled by the geodatabase, so writes to them are refused.
  if (d->table->maintained[index])
    return fail(kInvalidArgument,
                "field " + toNarrowPath(name) + " is maintained by the geodatabase");
  // The match is on base type, so SmallInteger fields take SetInteger and Single fields take
  // SetDouble.
  if (d->feature->GetFieldDefnRef(index)->GetType() != type)
    return wrongType(name, what);
  return kSuccess;
}

// A field that holds a value of the given type in this row.
int readableField(const Row::Data *d, std::wstring_view name, OGRFieldType type, const char *what,
                  int &index) {
  int rc = existingField(d, name, index);
  if (rc != kSuccess)
    return rc;
  // An unset field fails the same way as a null one.
  if (!d->feature->IsFieldSetAndNotNull(index))
    return fail(kInvalidArgument, "field " + toNarrowPath(name) + " is null");
  if (d->feature->GetFieldDefnRef(index)->GetType() != type)
    return wrongType(name, what);
  return kSuccess;
}

} // namespace

int Row::SetInteger(std::wstring_view field, std::int32_t value) {
  return guarded([&] {
    int index = -1;
    int rc = settableField(d_.get(), field, OFTInteger, "an integer field", index);
    if (rc != kSuccess)
      return rc;
    // SmallInteger holds -32768 through 32767; 40000 is refused and not stored.
    if (d_->feature->GetFieldDefnRef(index)->GetSubType() == OFSTInt16 &&
        (value < -32768 || value > 32767))
      return fail(kInvalidArgument, "value " + std::to_string(value) + " does not fit field " +
                                        toNarrowPath(field));
    d_->feature->SetField(index, static_cast<int>(value));
    return static_cast<int>(kSuccess);
  });
}

int Row::SetDouble(std::wstring_view field, double value) {
  return guarded([&] {
    int index = -1;
    int rc = settableField(d_.get(), field, OFTReal, "a double field", index);
    if (rc != kSuccess)
      return rc;
    d_->feature->SetField(index, value);
    return static_cast<int>(kSuccess);
  });
}

int Row::SetDate(std::wstring_view field, const std::tm &value) {
  return guarded([&] {
    int index = -1;
    int rc = settableField(d_.get(), field, OFTDateTime, "a date field", index);
    if (rc != kSuccess)
      return rc;
    // Each field is checked alone; years 0 to 9999 and a seconds value of 60 pass.
    if (value.tm_mon < 0 || value.tm_mon > 11 || value.tm_mday < 1 || value.tm_mday > 31 ||
        value.tm_hour < 0 || value.tm_hour > 23 || value.tm_min < 0 || value.tm_min > 59 ||
        value.tm_sec < 0 || value.tm_sec > 60 || value.tm_year < -1900 ||
        value.tm_year > 9999 - 1900)
      return fail(kInvalidArgument, "the date for field " + toNarrowPath(field) + " is not valid");
    // Time zone flag 0: the calendar fields are stored as given.
    d_->feature->SetField(index, value.tm_year + 1900, value.tm_mon + 1, value.tm_mday,
                          value.tm_hour, value.tm_min, static_cast<float>(value.tm_sec), 0);
    return static_cast<int>(kSuccess);
  });
}

int Row::GetInteger(std::wstring_view field, std::int32_t &value) const {
  return guarded([&] {
    int index = -1;
    int rc = readableField(d_.get(), field, OFTInteger, "an integer field", index);
    if (rc != kSuccess)
      return rc;
    value = d_->feature->GetFieldAsInteger(index);
    return static_cast<int>(kSuccess);
  });
}

int Row::GetDouble(std::wstring_view field, double &value) const {
  return guarded([&] {
    int index = -1;
    int rc = readableField(d_.get(), field, OFTReal, "a double field", index);
    if (rc != kSuccess)
      return rc;
    value = d_->feature->GetFieldAsDouble(index);
    return static_cast<int>(kSuccess);
  });
}

int Row::GetDate(std::wstring_view field, std::tm &value) const {
  return guarded([&] {
    int index = -1;
    int rc = readableField(d_.get(), field, OFTDateTime, "a date field", index);
    if (rc != kSuccess)
      return rc;
    int y = 0, mo = 0, da = 0, h = 0, mi = 0, tz = 0;
    float s = 0;
    d_->feature->GetFieldAsDateTime(index, &y, &mo, &da, &h, &mi, &s, &tz);
    // Value-initialised, so tm_wday and tm_yday stay 0.
    value = std::tm();
    value.tm_year = y - 1900;
    value.tm_mon = mo - 1;
    value.tm_mday = da;
    value.tm_hour = h;
    value.tm_min = mi;
    // Seconds are rounded to the nearest whole: 59.6 gives 60.
    value.tm_sec = static_cast<int>(std::lround(s));
    // -1 leaves daylight saving time for mktime to decide.
    value.tm_isdst = -1;
    return static_cast<int>(kSuccess);
  });
}

int Row::SetGeometry(const MultiPartShapeBuffer &shape) {
  return guarded([&] {
    if (!d_ || !d_->feature || !d_->table)
      return fail(kNotOpen, "the row has not been created");
    // The layer lives only as long as its table and geodatabase are open.
    int rc = openState(d_->table);
    if (rc != kSuccess)
      return rc;
    // Polygon shapes need a multipolygon table and line shapes a multi line table; every other
    // shape type, null included, is refused.
    const OGRwkbGeometryType layerType = wkbFlatten(d_->table->layer->GetGeomType());
    const int type = shape.shapeType_;
    const bool polygon = type == shapePolygon || type == shapePolygonZ;
    const bool line = type == shapePolyline || type == shapePolylineZ;
    if ((polygon && layerType != wkbMultiPolygon) || (line && layerType != wkbMultiLineString) ||
        (!polygon && !line))
      return fail(kInvalidArgument, "the shape type " + std::to_string(type) +
                                        " does not fit the geometry of the table");
    const bool z = type == shapePolygonZ || type == shapePolylineZ;
    // A z shape needs a z table; a 2D shape goes into a z table unchanged.
    if (z && !d_->table->hasZ)
      return fail(kInvalidArgument, "the shape has z values but the table has none");
    const int numPoints = static_cast<int>(shape.points_.size());
    const int numParts = static_cast<int>(shape.parts_.size());
    // Part p runs from parts_[p] to the next start or to the end: with starts {0, 5} and 9 points,
    // the parts are 0..5 and 5..9.
    for (int p = 0; p < numParts; ++p) {
      const int start = shape.parts_[p];
      const int end = p + 1 < numParts ? shape.parts_[p + 1] : numPoints;
      if (start < 0 || start > end || end > numPoints)
        return fail(kInvalidArgument, "the part starts of the shape are not valid");
      // GDAL would store an open ring as it is, which readers then reject.
      if (polygon && end > start &&
          (end - start < 4 || shape.points_[start].x != shape.points_[end - 1].x ||
           shape.points_[start].y != shape.points_[end - 1].y))
        return fail(kInvalidArgument, "ring " + std::to_string(p) +
                                          " of the polygon is not closed or has fewer than 4 points");
    }
    // Fills one part's points, with z only for z shapes.
    auto fillCurve = [&](OGRSimpleCurve &curve, int start, int end) {
      curve.setNumPoints(end - start, FALSE);
      for (int i = start; i < end; ++i) {
        if (z)
          curve.setPoint(i - start, shape.points_[i].x, shape.points_[i].y, shape.zs_[i]);
        else
          curve.setPoint(i - start, shape.points_[i].x, shape.points_[i].y);
      }
    };
    OGRGeometry *geometry = nullptr;
    if (polygon) {
      // Each ring first becomes a polygon of its own.
      std::vector<OGRGeometry *> rings;
      for (int p = 0; p < numParts; ++p) {
        const int start = shape.parts_[p];
        const int end = p + 1 < numParts ? shape.parts_[p + 1] : numPoints;
        auto *poly = new OGRPolygon();
        auto *ring = new OGRLinearRing();
        fillCurve(*ring, start, end);
        poly->addRingDirectly(ring);
        rings.push_back(poly);
      }
      // One ring is used as is, none gives an empty multipolygon, and several are grouped.
      if (rings.size() == 1) {
        geometry = rings[0];
      } else if (rings.empty()) {
        geometry = new OGRMultiPolygon();
      } else {
        // organizePolygons groups the rings into polygons with holes by their orientation and
        // takes ownership of them.
        int valid = FALSE;
        const char *opts[] = {"METHOD=ONLY_CCW", nullptr};
        geometry = OGRGeometryFactory::organizePolygons(rings.data(),
                                                       static_cast<int>(rings.size()), &valid,
                                                       opts);
      }
    } else {
      auto *multi = new OGRMultiLineString();
      for (int p = 0; p < numParts; ++p) {
        const int start = shape.parts_[p];
        const int end = p + 1 < numParts ? shape.parts_[p + 1] : numPoints;
        auto *ls = new OGRLineString();
        fillCurve(*ls, start, end);
        multi->addGeometryDirectly(ls);
      }
      geometry = multi;
    }
    // Marks the whole geometry 3D so the z values are kept.
    if (z)
      geometry->set3D(TRUE);
    // The feature takes ownership of the geometry and drops any earlier one.
    d_->feature->SetGeometryDirectly(geometry);
    return static_cast<int>(kSuccess);
  });
}

int Row::GetGeometry(MultiPartShapeBuffer &shape) const {
  return guarded([&] {
    if (!d_ || !d_->feature)
      return fail(kNotOpen, "the row has not been created");
    const OGRGeometry *g = d_->feature->GetGeometryRef();
    // No geometry or an empty one gives a null shape and success.
    if (!g || g->IsEmpty()) {
      shape.Setup(shapeNull, 0, 0);
      return static_cast<int>(kSuccess);
    }
    const bool z = g->Is3D();
    std::vector<const OGRSimpleCurve *> parts;
    bool polygon = false;
    // Each polygon's rings are added in order: the exterior first, then its holes.
    auto addPolygon = [&](const OGRPolygon *poly) {
      for (const OGRLinearRing *ring : *poly)
        parts.push_back(ring);
    };
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPolygon:
      polygon = true;
      addPolygon(g->toPolygon());
      break;
    case wkbMultiPolygon:
      polygon = true;
      for (const OGRPolygon *poly : *g->toMultiPolygon())
        addPolygon(poly);
      break;
    case wkbLineString:
      parts.push_back(g->toLineString());
      break;
    case wkbMultiLineString:
      for (const OGRLineString *ls : *g->toMultiLineString())
        parts.push_back(ls);
      break;
    // Points and other types are refused.
    default:
      return fail(kNotSupported, std::string("geometry type ") + g->getGeometryName() +
                                     " has no shape buffer form here");
    }
    int total = 0;
    for (const OGRSimpleCurve *c : parts)
      total += c->getNumPoints();
    // The z form is chosen when the geometry is 3D.
    const int type = polygon ? (z ? shapePolygonZ : shapePolygon)
                             : (z ? shapePolylineZ : shapePolyline);
    int rc = shape.Setup(type, static_cast<int>(parts.size()), total);
    if (rc != kSuccess)
      return rc;
    // Part starts are running point counts: rings of 5 and 4 points give starts {0, 5} and 9
    // points.
    int k = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
      shape.parts_[p] = k;
      for (int i = 0; i < parts[p]->getNumPoints(); ++i, ++k) {
        shape.points_[k] = Point{parts[p]->getX(i), parts[p]->getY(i)};
        if (z)
          shape.zs_[k] = parts[p]->getZ(i);
      }
    }
    // The extent is computed last, so it matches the points written.
    return shape.CalculateExtent();
  });
}

// ---------------------------------------------------------------- cursor

EnumRows::EnumRows() = default;
EnumRows::~EnumRows() = default;

int EnumRows::Next(Row &row) {
  return guarded([&] {
    // Closing the table or geodatabase ends the cursor too.
    int rc = openState(table_);
    if (rc != kSuccess)
      return rc;
    if (!row.d_)
      return fail(kFailure, "out of memory");
    QuietGdal quiet;
    OGRFeature *feature = table_->layer->GetNextFeature();
    if (!feature) {
      // The error state was reset, so a failure here is a read error and not the end of the rows.
      if (CPLGetLastErrorType() >= CE_Failure)
        return failGdal(kFailure, "the next row cannot be read");
      return fail(kNoMoreRows, "no more rows");
    }
    // The old feature is deleted. The row is bound to this table, so it can be inserted into the
    // same open table.
    delete row.d_->feature;
    row.d_->feature = feature;
    row.d_->table = table_;
    return static_cast<int>(kSuccess);
  });
}

int EnumRows::Close() {
  // Dropping the state ends the cursor; later Next calls fail with kNotOpen.
  table_.reset();
  return kSuccess;
}

// ---------------------------------------------------------------- shape buffer

int MultiPartShapeBuffer::Setup(int shapeType, int numParts, int numPoints, int numCurves) {
  return guarded([&] {
    // Only null, polyline and polygon, with or without z, are accepted.
    if (shapeType != shapeNull && shapeType != shapePolyline && shapeType != shapePolygon &&
        shapeType != shapePolylineZ && shapeType != shapePolygonZ)
      return fail(kNotSupported, "shape type " + std::to_string(shapeType) + " is not supported");
    if (numCurves != 0)
      return fail(kNotSupported, "curves are not supported");
    // A null shape must have no parts and no points.
    if (numParts < 0 || numPoints < 0 || (shapeType == shapeNull && (numParts || numPoints)))
      return fail(kInvalidArgument, "the part or point count is not valid");
    shapeType_ = shapeType;
    // Part starts are zeroed, and points keep whatever values the resize leaves.
    parts_.assign(static_cast<size_t>(numParts), 0);
    points_.resize(static_cast<size_t>(numPoints));
    const bool z = shapeType == shapePolylineZ || shapeType == shapePolygonZ;
    // z values exist only for the z types; other types get an empty array.
    zs_.resize(z ? static_cast<size_t>(numPoints) : 0);
    return static_cast<int>(kSuccess);
  });
}

int MultiPartShapeBuffer::GetShapeType(int &shapeType) const {
  shapeType = shapeType_;
  return kSuccess;
}

int MultiPartShapeBuffer::GetNumParts(int &numParts) const {
  numParts = static_cast<int>(parts_.size());
  return kSuccess;
}

int MultiPartShapeBuffer::GetNumPoints(int &numPoints) const {
  numPoints = static_cast<int>(points_.size());
  return kSuccess;
}

int MultiPartShapeBuffer::GetParts(int *&parts) {
  parts = parts_.data();
  return kSuccess;
}

int MultiPartShapeBuffer::GetPoints(Point *&points) {
  points = points_.data();
  return kSuccess;
}

int MultiPartShapeBuffer::GetZs(double *&zs) {
  // For a shape without z, zs is set to null and the call fails.
  if (shapeType_ != shapePolygonZ && shapeType_ != shapePolylineZ) {
    zs = nullptr;
    return fail(kInvalidArgument, "the shape has no z values");
  }
  zs = zs_.data();
  return kSuccess;
}

int MultiPartShapeBuffer::CalculateExtent() {
  // With no points, both extents are zero.
  if (points_.empty()) {
    std::fill(extent_, extent_ + 4, 0.0);
    std::fill(zExtent_, zExtent_ + 2, 0.0);
    return kSuccess;
  }
  // The extent is xmin, ymin, xmax, ymax, starting from the first point.
  extent_[0] = extent_[2] = points_[0].x;
  extent_[1] = extent_[3] = points_[0].y;
  for (const Point &p : points_) {
    extent_[0] = std::min(extent_[0], p.x);
    extent_[1] = std::min(extent_[1], p.y);
    extent_[2] = std::max(extent_[2], p.x);
    extent_[3] = std::max(extent_[3], p.y);
  }
  // Without z values the z extent keeps its earlier values.
  if (!zs_.empty()) {
    zExtent_[0] = *std::min_element(zs_.begin(), zs_.end());
    zExtent_[1] = *std::max_element(zs_.begin(), zs_.end());
  }
  return kSuccess;
}

int MultiPartShapeBuffer::GetExtent(double *extent) const {
  // extent must have room for four values, and zExtent for two.
  std::copy(extent_, extent_ + 4, extent);
  return kSuccess;
}

int MultiPartShapeBuffer::GetZExtent(double *zExtent) const {
  std::copy(zExtent_, zExtent_ + 2, zExtent);
  return kSuccess;
}

} // namespace filegdb
