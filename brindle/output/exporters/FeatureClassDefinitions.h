#pragma once
// Definitions of the four feature classes of the geodatabase export, as
// workspace XML data elements (one line each): polygon classes with z and m
// values, an unknown coordinate system and the fields
//   Topo            ID, Z, AClass, Overflow1, Overflow2, Overflow3
//   Topo4           Z
//   Topo_decimated  ID, Z (with a unique index on ID)
//   Houses          none
// besides OBJECTID, Shape, Shape_Length and Shape_Area. All four come from
// one builder, so that they differ only in the name, the user fields and the
// index on ID.

#include <string>
#include <vector>

extern const std::string TopoDefinitionXml;
extern const std::string Topo4DefinitionXml;
extern const std::string TopoDecimatedDefinitionXml;
extern const std::string HousesDefinitionXml;

// A user field of a feature class: an integer or a double.
struct FeatureClassField {
    std::string name;
    bool isInteger;
};

// The definition of a feature class with the given user fields; with
// idIndex, a unique index on the integer field ID.
std::string buildFeatureClassDefinition(const std::string& name, const std::vector<FeatureClassField>& userFields,
                                        bool idIndex);
