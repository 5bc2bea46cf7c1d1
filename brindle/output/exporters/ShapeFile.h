#pragma once
// One PolygonZ shapefile layer written through shapelib: the main file, its
// index and its dBase table. The first attribute field is the record number
// "ID"; further fields are addressed by name, and every value goes to the
// record written last.
//
// Use: createPolygonZ, any number of addField, then per feature writeShape
// followed by its writeInt/writeDouble calls, then close. Files are written
// through buffered hooks (ShapeFileIo.h); a write error that shows only when
// a buffer reaches the disk makes close fail.

#include "brindle/output/exporters/ShapeFileIo.h"

#include <shapefil.h>

#include <memory>
#include <string>

class ShapeFile {
public:
    ShapeFile();
    // Closes the files if close was not called.
    ~ShapeFile();
    ShapeFile(const ShapeFile&) = delete;
    ShapeFile& operator=(const ShapeFile&) = delete;

    // Creates the layer; shapelib puts ".shp", ".shx" and ".dbf" in place of
    // the extension of fileName. 0 on success; 1 when the main file cannot be
    // created; 2 when the table cannot be created (the main file then stays
    // open until close).
    int createPolygonZ(std::string fileName);

    // Adds a field per letter found in types: "d" double (width 12, 4
    // decimals), "i" integer (width 8), "s" string (width 50), in this order.
    void addField(std::string name, std::string types);

    // Appends one ring of n points with z values and its attribute record:
    // ID = the record number, every other field null. Returns the record
    // number, or -1 when the shape could not be written; nothing else is
    // written then, and values find no record until the next shape.
    int writeShape(int n, const double* x, const double* y, const double* z);

    // Stores value in the named field of the record written last: 1 when
    // stored, 0 when there is no such field, the name is "ID", no record was
    // written or shapelib refused the value (one too wide for the field is
    // kept shortened, as shapelib does).
    int writeInt(std::string name, int value);
    int writeDouble(std::string name, double value);

    // Closes the main file, then the table. 0 when every file of the layer
    // was created and written completely, else 1.
    int close();

    // True once a file of the layer could not be created or written.
    bool failed() const { return io_->failed; }
    // The first failure's text, else shapelib's first message, else "".
    const std::string& failureReason() const { return io_->reason(); }
    const std::string& getFileName() const { return fileName_; }

private:
    // What writeInt and writeDouble share: finds the named field of the record
    // written last and stores the value there through store(field).
    template <class Store>
    int writeValue(const std::string& name, Store store);

    std::string fileName_;
    SHPHandle shapeHandle_ = nullptr;
    DBFHandle tableHandle_ = nullptr;
    int lastRecord_ = -1;  // the record written last; -1 none
    std::shared_ptr<ShapeIoStatus> io_;
};
