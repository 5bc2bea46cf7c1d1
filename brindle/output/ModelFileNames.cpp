/*
 * Tells what a run writes under a name at the top of a model folder by checking it against the
 * fixed file names, the copies of the three input files, the two geodatabase folders and, last,
 * the shapefile layer files built from the model name; any other name is None.
 */
#include "brindle/output/ModelFileNames.h"

#include "brindle/services/DefaultNames.h"

namespace modelfile {

Kind writtenEntry(const std::string& name, const std::string& directoryName)
{
    for (const char* file :
         {controlCopy, boundary, nodes, triangleValues, neighbours, vertices, decimation, triangleBoundaries, contrast,
          kalvor, mesh, controlSections, smoothingCircles, smoothingEllipses, elevationExceptions, tinyTriangles,
          manholes, inlets, hydroModel}) {
        if (name == file)
            return Kind::File;
    }
    for (const std::string* input : {&cityFileName, &tableFileName, &polygonFileName}) {
        if (name == *input)
            return Kind::File;
    }
    for (const char* folder : {modelDatabase, resultDatabase}) {
        if (name == folder)
            return Kind::Folder;
    }
    const std::string& suffix = modelDirectorySuffix;
    // The suffix is cut only when the directory name is longer than it, so a name that is the
    // suffix alone stays whole as the model name.
    const bool suffixed = directoryName.size() > suffix.size() &&
                          directoryName.compare(directoryName.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string modelName = suffixed ? directoryName.substr(0, directoryName.size() - suffix.size()) : directoryName;
    for (const char* layer : {topoLayer, topo4Layer, topoDecimatedLayer, wallsLayer, roofsLayer}) {
        for (const char* extension : {shapefileMain, ".shx", ".dbf"}) {
            // E.g. with the suffix ".model", "city.model" gives "city", so "city_Topo.dbf" is a
            // File.
            if (name == modelName + layer + extension)
                return Kind::File;
        }
    }
    return Kind::None;
}

} // namespace modelfile
