/*
 * Writes one PolygonZ layer through shapelib, running every call that can touch a file inside a
 * ShapeIoScope so that the files opened and shapelib's messages report to io_. createPolygonZ
 * resets that status and opens both handles. writeShape appends a shape with a fresh record and
 * remembers its number. writeInt and writeDouble fill fields of that record through writeValue.
 * close releases both handles and turns the collected status into its result.
 */
#include "brindle/output/exporters/ShapeFile.h"

namespace {

// The record number field, always the first of the table.
const char* const idFieldName = "ID";

// Built on the first call and then shared by every layer, so each handle is created with the same
// hook table.
SAHooks& bufferedHooks()
{
    static SAHooks hooks = [] {
        SAHooks h;
        setupBufferedShapeHooks(h);
        return h;
    }();
    return hooks;
}

} // namespace

ShapeFile::ShapeFile() : io_(std::make_shared<ShapeIoStatus>()) {}

ShapeFile::~ShapeFile()
{
    close();
}

int ShapeFile::createPolygonZ(std::string fileName)
{
    // Closing before the reset discards any failure left by an earlier layer of this object, so
    // the new layer starts unfailed and with no message.
    close();
    *io_ = ShapeIoStatus();
    ShapeIoScope scope(io_);
    fileName_ = std::move(fileName);
    lastRecord_ = -1;
    shapeHandle_ = SHPCreateLL(fileName_.c_str(), SHPT_POLYGONZ, &bufferedHooks());
    if (!shapeHandle_) {
        io_->failed = true;
        return 1;
    }
    tableHandle_ = DBFCreateLL(fileName_.c_str(), nullptr, &bufferedHooks());
    if (!tableHandle_) {
        io_->failed = true;
        return 2;
    }
    // A missing ID field does not change the return value; it only marks the layer failed, so
    // close later returns 1.
    if (DBFAddField(tableHandle_, idFieldName, FTInteger, 8, 0) < 0)
        io_->failed = true;
    return 0;
}

void ShapeFile::addField(std::string name, std::string types)
{
    if (!tableHandle_)
        return;
    ShapeIoScope scope(io_);
    // Each letter adds its own field, so types "di" gives two fields with the same name, and
    // writeValue then reaches only the one that DBFGetFieldIndex finds.
    if (types.find('d') != std::string::npos)
        DBFAddField(tableHandle_, name.c_str(), FTDouble, 12, 4);
    if (types.find('i') != std::string::npos)
        DBFAddField(tableHandle_, name.c_str(), FTInteger, 8, 0);
    if (types.find('s') != std::string::npos)
        DBFAddField(tableHandle_, name.c_str(), FTString, 50, 0);
}

int ShapeFile::writeShape(int n, const double* x, const double* y, const double* z)
{
    // Until a shape is written, values have no record to go to.
    lastRecord_ = -1;
    if (!shapeHandle_ || !tableHandle_ || n < 0)
        return -1;
    ShapeIoScope scope(io_);
    SHPObject* shape = SHPCreateSimpleObject(SHPT_POLYGONZ, n, x, y, z);
    if (!shape) {
        io_->failed = true;
        return -1;
    }
    // The number of the new record, as shapelib gives it: after a failed
    // write the record count still names the previous record.
    const int record = SHPWriteObject(shapeHandle_, -1, shape);
    SHPDestroyObject(shape);
    if (record < 0) {
        io_->failed = true;
        return -1;
    }
    lastRecord_ = record;
    // Every field is nulled first and ID is written over it afterwards; for example, the third
    // shape written gets record 2 and ID 2.
    const int fieldCount = DBFGetFieldCount(tableHandle_);
    for (int f = 0; f < fieldCount; ++f)
        DBFWriteNULLAttribute(tableHandle_, record, f);
    DBFWriteIntegerAttribute(tableHandle_, record, DBFGetFieldIndex(tableHandle_, idFieldName), record);
    return record;
}

template <class Store>
int ShapeFile::writeValue(const std::string& name, Store store)
{
    if (!tableHandle_ || lastRecord_ < 0)
        return 0;
    ShapeIoScope scope(io_);
    const int field = DBFGetFieldIndex(tableHandle_, name.c_str());
    // Index 0 is ID, so this refuses the record-number field as well as an unknown name (-1).
    if (field < 1)
        return 0;
    return store(field) ? 1 : 0;
}

int ShapeFile::writeInt(std::string name, int value)
{
    return writeValue(name, [&](int field) {
        return DBFWriteIntegerAttribute(tableHandle_, lastRecord_, field, value);
    });
}

int ShapeFile::writeDouble(std::string name, double value)
{
    return writeValue(name, [&](int field) {
        return DBFWriteDoubleAttribute(tableHandle_, lastRecord_, field, value);
    });
}

int ShapeFile::close()
{
    // The scope is needed here too: closing flushes the buffered bytes, and a write error found
    // then must reach io_.
    ShapeIoScope scope(io_);
    if (shapeHandle_) {
        SHPClose(shapeHandle_);
        shapeHandle_ = nullptr;
    }
    if (tableHandle_) {
        DBFClose(tableHandle_);
        tableHandle_ = nullptr;
    }
    lastRecord_ = -1;
    return io_->failed ? 1 : 0;
}
