// Vaultlink: a small interface over the file geodatabase API.
//
// Only interface pointers, NUL-terminated strings, integers, doubles, a
// boolean and the C library's calendar time record cross this boundary.
// Every operation that can fail returns true on success; on failure the
// object on which it was called keeps a text, fetched with its
// GetLastErrorText. Objects are given back through Release (databases, rows,
// cursors) or IDatabase::CloseTable (tables), never deleted by the caller.
//
// Wide strings are wchar_t strings. Error texts are narrow: every wide unit
// of a path in a text is reduced to its low byte.
#pragma once

#include <cstdint>
#include <ctime>

#if defined(_WIN32)
#define VAULTLINK_EXPORT __declspec(dllexport)
#else
#define VAULTLINK_EXPORT __attribute__((visibility("default")))
#endif

class ITable;
class IRow;
class IEnumRows;

class IDatabase {
public:
  virtual bool CreateGeodatabase(const wchar_t *path) = 0;
  virtual bool OpenGeodatabase(const wchar_t *path) = 0;
  virtual bool DeleteGeodatabase(const wchar_t *path) = 0;
  virtual bool CloseGeodatabase() = 0;
  virtual bool CreateTable(const char *definition, ITable **table, const wchar_t *parentPath) = 0;
  virtual bool OpenTable(const wchar_t *path, ITable **table) = 0;
  virtual bool CloseTable(ITable *table) = 0;
  virtual void Release() = 0;
  virtual const char *GetLastErrorText() = 0;

protected:
  ~IDatabase() = default;
};

class ITable {
public:
  virtual bool AddField(const char *definition) = 0;
  virtual bool AddDoubleField(const char *name) = 0;
  virtual bool CreateRowObject(IRow **row) = 0;
  virtual bool Insert(IRow *row) = 0;
  virtual bool CreatePolygonRow(int count, const double *x, const double *y, const double *z,
                                IRow **row) = 0;
  virtual bool SetWriteLock() = 0;
  virtual bool FreeWriteLock() = 0;
  virtual bool CopyGeometry(IRow *source, IRow *target) = 0;
  virtual bool Search(const wchar_t *subfields, const wchar_t *whereClause, bool recycling,
                      IEnumRows *rows) = 0;
  virtual const char *GetLastErrorText() = 0;

protected:
  ~ITable() = default;
};

class IRow {
public:
  virtual bool SetInteger(const wchar_t *field, std::int32_t value) = 0;
  virtual bool SetDouble(const wchar_t *field, double value) = 0;
  virtual bool SetDate(const wchar_t *field, const std::tm *value) = 0;
  virtual void Release() = 0;
  virtual const char *GetLastErrorText() = 0;

protected:
  ~IRow() = default;
};

class IEnumRows {
public:
  virtual bool Next(IRow *row) = 0;
  virtual void Release() = 0;
  virtual const char *GetLastErrorText() = 0;

protected:
  ~IEnumRows() = default;
};

extern "C" {
// Each returns a new object, or null when it cannot be allocated.
VAULTLINK_EXPORT IDatabase *CreateDatabase();
VAULTLINK_EXPORT IRow *CreateRow();
VAULTLINK_EXPORT IEnumRows *CreateEnumRows();
}
