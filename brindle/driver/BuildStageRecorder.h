#pragma once
// An observer of the surface model build: TavuMod tells it the name of each
// step of the build as the step ends, so that a caller can time the steps (the
// whole-build benchmark does) or look at the model data between them. The
// builder holds none by default; without one it does nothing but test a null
// pointer at each step boundary, and with one its output and results stay
// the same.

class TavuMod;

class BuildStageRecorder {
public:
    virtual ~BuildStageRecorder() = default;

    // The step called stage has just ended; model is the builder, with the
    // data as the step left it. The name is a fixed text that lives as long as
    // the program.
    virtual void stageEnded(const char* stage, TavuMod& model) = 0;
};
