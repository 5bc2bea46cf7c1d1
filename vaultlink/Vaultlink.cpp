/*
 * Implements the Vaultlink interfaces by wrapping file geodatabase API objects. DatabaseImpl owns
 * a filegdb::Geodatabase and hands out TableImpl objects, and tables create RowImpl objects and
 * fill EnumRowsImpl cursors. Each of these four types holds exactly one API object. Each operation
 * that can fail runs inside guard or its own try block, so no exception leaves through the C
 * boundary, and API result codes pass through check, which turns a nonzero code into a text kept
 * by that object's ErrorProvider base. Interface pointers passed in are cast straight back to
 * these concrete types, so rows and cursors given to a table must have been made here.
 */
#include "vaultlink/Vaultlink.h"

#include "platform/filegdb/FileGdb.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

// Reduces every wide unit to its low byte.
std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text)
    out.push_back(static_cast<char>(static_cast<unsigned char>(static_cast<unsigned>(w) & 0xFFu)));
  return out;
}

std::wstring_view wide(const wchar_t *text) {
  // A null pointer becomes an empty view, so later narrowing and API calls never read through
  // null.
  return text ? std::wstring_view(text) : std::wstring_view();
}

// Escapes the XML markup characters of a text placed into element content.
std::string xmlText(const char *text) {
  // The caller must pass a non-null text; callers map a null name to "" first. For example "a<b"
  // becomes "a&lt;b".
  std::string out;
  for (const char *p = text; *p; ++p) {
    switch (*p) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    default: out.push_back(*p);
    }
  }
  return out;
}

// Base of each implementation object: keeps the text of its last failure, which GetLastErrorText
// hands back.
class ErrorProvider {
public:
  const char *text() const { return text_.c_str(); }

  // Stores prefix, context, " : " and the API's description of the code.
  // Returns false so that operations can end with it.
  bool store(const char *prefix, std::wstring_view context, int code) noexcept {
    try {
      std::wstring description;
      filegdb::ErrorInfo::GetErrorDescription(code, description);
      // With an empty context the result reads prefix + " : " + description, e.g. "Failed to add
      // field :  : " followed by the description.
      return storeText(prefix, context, narrow(description).c_str());
    } catch (...) {
      return storeFixed("out of memory");
    }
  }

  // The same composition for a failure found here (a null argument), with
  // our own description.
  bool storeText(const char *prefix, std::wstring_view context, const char *description) noexcept {
    try {
      // Composed in a local and swapped in, so a throw partway through leaves text_ unchanged
      // until storeFixed overwrites it.
      std::string t = prefix;
      t += narrow(context);
      t += " : ";
      t += description;
      text_.swap(t);
    } catch (...) {
      storeFixed("out of memory");
    }
    return false;
  }

  // A failure that did not come from an API call (a bad argument or an
  // exception); composed like the others.
  bool storeFixed(const char *text) noexcept {
    try {
      text_ = text;
    } catch (...) {
      // If even the assignment throws, the text ends up empty rather than holding a stale message.
      text_.clear();
    }
    return false;
  }

  // Checks an API result code; stores the text when it is not 0.
  bool check(int code, const char *prefix, std::wstring_view context = {}) noexcept {
    // An empty context is the default because most callers have no path to report.
    return code == 0 ? true : store(prefix, context, code);
  }

private:
  std::string text_;
};

// Runs an operation and turns any escaping exception into a stored text.
template <class F> bool guard(ErrorProvider &errors, const char *prefix, F &&f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc &) {
    return errors.storeText(prefix, {}, "out of memory");
  } catch (...) {
    return errors.storeText(prefix, {}, "unexpected failure");
  }
}

// Prefix for operations whose failure texts carry no leading phrase; their texts start with " : ".
const char *const kEmpty = "";
const char *const kNullArgument = "a required argument is null or out of range";

struct RowImpl final : ErrorProvider, IRow {
  // TableImpl and EnumRowsImpl reach this member directly through a static_cast of the IRow
  // pointer.
  filegdb::Row row;

  bool SetInteger(const wchar_t *field, std::int32_t value) override {
    return guard(*this, kEmpty, [&] { return check(row.SetInteger(wide(field), value), kEmpty); });
  }
  bool SetDouble(const wchar_t *field, double value) override {
    return guard(*this, kEmpty, [&] { return check(row.SetDouble(wide(field), value), kEmpty); });
  }
  bool SetDate(const wchar_t *field, const std::tm *value) override {
    return guard(*this, kEmpty, [&] {
      // The date is dereferenced only after this check.
      if (!value)
        return storeText(kEmpty, {}, kNullArgument);
      return check(row.SetDate(wide(field), *value), kEmpty);
    });
  }
  // Interface destructors are protected and not virtual, so deletion must go through the concrete
  // type here.
  void Release() override { delete this; }
  const char *GetLastErrorText() override { return text(); }
};

struct EnumRowsImpl final : ErrorProvider, IEnumRows {
  filegdb::EnumRows rows;

  bool Next(IRow *row) override {
    try {
      if (!row)
        return false;
      // True only when the API result is 0; no text is stored, so false stands for the end of the
      // cursor, a failure and a null row alike.
      return rows.Next(static_cast<RowImpl *>(row)->row) == 0;
    } catch (...) {
      return false;
    }
  }
  void Release() override { delete this; }
  const char *GetLastErrorText() override { return text(); }
};

struct TableImpl final : ErrorProvider, ITable {
  filegdb::Table table;

  bool AddField(const char *definition) override {
    const char *prefix = "Failed to add field : ";
    return guard(*this, prefix, [&] {
      // A null definition is sent to the API as an empty string.
      return check(table.AddField(definition ? definition : ""), prefix);
    });
  }

  bool AddDoubleField(const char *name) override {
    return guard(*this, "Failed to add field : ", [&] {
      // The escaped name fills Name, AliasName and ModelName alike; for example "a&b" becomes
      // <Name>a&amp;b</Name>.
      const std::string n = xmlText(name ? name : "");
      std::string xml =
          "<?xml version=\"1.0\"?>"
          "<esri:Field xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:esri=\"http://www.esri.com/schemas/ArcGIS/10.1\" xsi:type=\"esri:Field\">";
      xml += "<Name>" + n + "</Name>";
      xml += "<Type>esriFieldTypeDouble</Type>";
      xml += "<IsNullable>true</IsNullable>";
      xml += "<Length>8</Length>";
      xml += "<Precision>0</Precision>";
      xml += "<Scale>0</Scale>";
      xml += "<AliasName>" + n + "</AliasName>";
      xml += "<ModelName>" + n + "</ModelName>";
      xml += "<DefaultValue xsi:type=\"xs:double\">-1</DefaultValue>";
      xml += "</esri:Field>";
      // Goes through AddField, so a failure is reported with the "Failed to add field : " prefix.
      return AddField(xml.c_str());
    });
  }

  bool CreateRowObject(IRow **out) override {
    const char *prefix = "Failed to create row : ";
    return guard(*this, prefix, [&] {
      if (!out)
        return storeText(prefix, {}, kNullArgument);
      RowImpl *r = new (std::nothrow) RowImpl;
      *out = r;
      if (!r)
        return storeFixed("Failed to create row :  : out of memory");
      return check(table.CreateRowObject(r->row), prefix);
    });
  }

  bool Insert(IRow *row) override {
    const char *prefix = "Failed to insert row : ";
    return guard(*this, prefix, [&] {
      if (!row)
        return storeText(prefix, {}, kNullArgument);
      return check(table.Insert(static_cast<RowImpl *>(row)->row), prefix);
    });
  }

  bool CreatePolygonRow(int count, const double *x, const double *y, const double *z,
                        IRow **out) override {
    return guard(*this, kEmpty, [&] {
      if (!out)
        return storeText(kEmpty, {}, kNullArgument);
      RowImpl *r = new (std::nothrow) RowImpl;
      *out = r;
      if (!r)
        return storeFixed(" : out of memory");
      // A count of 0 accepts null arrays; with count 3 and y null the call fails with the
      // null-argument text.
      if (count < 0 || (count > 0 && (!x || !y || !z)))
        return storeText(kEmpty, {}, kNullArgument);
      filegdb::MultiPartShapeBuffer shape;
      if (!check(shape.Setup(filegdb::shapePolygonZ, 1, count, 0), kEmpty))
        return false;
      filegdb::Point *points = nullptr;
      if (!check(shape.GetPoints(points), kEmpty))
        return false;
      for (int i = 0; i < count; ++i)
        points[i] = filegdb::Point{x[i], y[i]};
      double *zs = nullptr;
      if (!check(shape.GetZs(zs), kEmpty))
        return false;
      for (int i = 0; i < count; ++i)
        zs[i] = z[i];
      // && stops at the first failing step; the row object is created only after the shape is
      // complete.
      return check(shape.CalculateExtent(), kEmpty) &&
             check(table.CreateRowObject(r->row), kEmpty) &&
             check(r->row.SetGeometry(shape), kEmpty);
    });
  }

  bool SetWriteLock() override {
    return guard(*this, kEmpty, [&] { return check(table.SetWriteLock(), kEmpty); });
  }

  bool FreeWriteLock() override {
    return guard(*this, kEmpty, [&] { return check(table.FreeWriteLock(), kEmpty); });
  }

  bool CopyGeometry(IRow *source, IRow *target) override {
    return guard(*this, kEmpty, [&] {
      if (!source || !target)
        return storeText(kEmpty, {}, kNullArgument);
      filegdb::Row &s = static_cast<RowImpl *>(source)->row;
      filegdb::Row &t = static_cast<RowImpl *>(target)->row;
      filegdb::MultiPartShapeBuffer shape;
      // Each call stands to the left of && ok, so all three steps run even after one fails; the
      // text kept is that of the last failing step.
      bool ok = check(s.GetGeometry(shape), kEmpty);
      ok = check(table.CreateRowObject(t), kEmpty) && ok;
      ok = check(t.SetGeometry(shape), kEmpty) && ok;
      return ok;
    });
  }

  bool Search(const wchar_t *subfields, const wchar_t *whereClause, bool recycling,
              IEnumRows *rows) override {
    return guard(*this, kEmpty, [&] {
      if (!rows)
        return storeText(kEmpty, {}, kNullArgument);
      // The matches go into the cursor's own API object; Next then copies each one into a row.
      // Null subfields or where clause become empty strings.
      return check(table.Search(wide(subfields), wide(whereClause), recycling,
                                static_cast<EnumRowsImpl *>(rows)->rows),
                   kEmpty);
    });
  }

  const char *GetLastErrorText() override { return text(); }
};

struct DatabaseImpl final : ErrorProvider, IDatabase {
  filegdb::Geodatabase geodatabase;

  bool CreateGeodatabase(const wchar_t *path) override {
    const char *prefix = "Failed to create the geodatabase ";
    return guard(*this, prefix, [&] {
      // The path is passed as context, so a failure reads "Failed to create the geodatabase " +
      // the narrowed path + " : " + the description.
      return check(filegdb::CreateGeodatabase(wide(path), geodatabase), prefix, wide(path));
    });
  }

  bool OpenGeodatabase(const wchar_t *path) override {
    const char *prefix = "Failed to open geodatabase from directory ";
    return guard(*this, prefix, [&] {
      return check(filegdb::OpenGeodatabase(wide(path), geodatabase), prefix, wide(path));
    });
  }

  bool DeleteGeodatabase(const wchar_t *path) override {
    const char *prefix = "Failed to delete database ";
    return guard(*this, prefix, [&] {
      return check(filegdb::DeleteGeodatabase(wide(path)), prefix, wide(path));
    });
  }

  bool CloseGeodatabase() override {
    const char *prefix = "Failed to close the geodatabase : ";
    return guard(*this, prefix,
                 [&] { return check(filegdb::CloseGeodatabase(geodatabase), prefix); });
  }

  bool CreateTable(const char *definition, ITable **out, const wchar_t *parentPath) override {
    const char *prefix = "Failed to create the table : ";
    return guard(*this, prefix, [&] {
      if (!out)
        return storeText(prefix, {}, kNullArgument);
      TableImpl *t = new (std::nothrow) TableImpl;
      *out = t;
      if (!t)
        return storeFixed("Failed to create the table :  : out of memory");
      return check(geodatabase.CreateTable(definition ? definition : "", wide(parentPath),
                                           t->table),
                   prefix);
    });
  }

  bool OpenTable(const wchar_t *path, ITable **out) override {
    const char *prefix = "Failed to open the table ";
    return guard(*this, prefix, [&] {
      if (!out)
        return storeText(prefix, wide(path), kNullArgument);
      TableImpl *t = new (std::nothrow) TableImpl;
      *out = t;
      if (!t)
        return storeFixed("Failed to open the table  : out of memory");
      return check(geodatabase.OpenTable(wide(path), t->table), prefix, wide(path));
    });
  }

  bool CloseTable(ITable *table) override {
    const char *prefix = "Failed to close the table : ";
    return guard(*this, prefix, [&] {
      if (!table)
        return storeText(prefix, {}, kNullArgument);
      // The table object goes whatever the close does, also when it throws.
      std::unique_ptr<TableImpl> t(static_cast<TableImpl *>(table));
      // The result is saved before the object is freed and checked only afterwards, so a failed
      // close still frees it and the caller's pointer dangles either way.
      const int code = geodatabase.CloseTable(t->table);
      t.reset();
      return check(code, prefix);
    });
  }

  void Release() override { delete this; }
  const char *GetLastErrorText() override { return text(); }
};

} // namespace

extern "C" {

// Databases, cursors and stand-alone rows come from these factories; tables come from CreateTable
// or OpenTable, and rows also from CreateRowObject or CreatePolygonRow.
VAULTLINK_EXPORT IDatabase *CreateDatabase() { return new (std::nothrow) DatabaseImpl; }

VAULTLINK_EXPORT IRow *CreateRow() { return new (std::nothrow) RowImpl; }

VAULTLINK_EXPORT IEnumRows *CreateEnumRows() { return new (std::nothrow) EnumRowsImpl; }
}
