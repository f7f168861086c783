// The script tests' fixture: an empty engine and script engine in a fresh
// working folder, scripts assembled into its level folder or "GLOBAL".
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/3dcode/3Dext.h"
#include "engine/3dcode/3Dmalloc.h"
#include "engine/Misc/Event.h"
#include "game/Network/MultiPlayer.h"
#include "game/Script/ScrLum.h"
#include "game/Script/Screxec.h"
#include "game/Script/Scrfunc.h"
#include "game/Script/Scrinst.h"
#include "game/Script/Scrload.h"
#include "game/Script/Scrmem.h"
#include "datakit/scriptasm.h"
#include "datakit/scriptfiles.h"
#include "rig/enginereset.h"
#include "testutil.h"

class ScriptTest : public testing::Test {
protected:
    void SetUp() override {
        LogCapture quiet;
        ResetEngine();
        ResetScriptEngineForTest();
        quiet.Take();
        gPacketCounter = 1000;
        SetScriptPath("LEVEL1");
        std::filesystem::create_directories("LEVEL1");
        std::filesystem::create_directories("GLOBAL");
    }
    void TearDown() override {
        LogCapture quiet;
        ResetEngine();
        ResetScriptEngineForTest();
        quiet.Take();
    }

    // Assembles the text into the file (a path below the working folder).
    static void Write(const std::string& path, const std::string& source) {
        ASSERT_TRUE(datakit::WriteScriptSource(path, source)) << path;
    }
    static void WriteImage(const std::string& path, const datakit::ScriptFile& file) {
        ASSERT_TRUE(datakit::WriteScript(path, file)) << path;
    }

    // A project in use, without mesh.
    static OrgProjectStruct* NewProject() {
        int k = MallocNewProject(-1);   // the table may move
        OrgProjectStruct* p = Pro[k];
        p->Flag |= PRO_INUSE;
        return p;
    }

    // Binds the script of the name to a new project, quietly.
    static OrgProjectStruct* Bound(const char* name) {
        OrgProjectStruct* p = NewProject();
        LogCapture quiet;
        BindScript(name, p, 0);
        quiet.Take();
        return p;
    }

    // Variable n of an instance.
    static float& Var(const ScriptInstanceStruct* instance, int n) { return VarMemory[instance->VarStart + n]; }

    // Runs a function of the project's instance.
    static void Run(OrgProjectStruct* p, const char* function) {
        ASSERT_NE(p->pScriptInstance, nullptr);
        FuncInfoStruct* f = FindFunction(function, p->pScriptInstance->ScriptCode);
        ASSERT_NE(f, nullptr) << function;
        ExecuteScript(p->pScriptInstance, f);
    }

    TempDir dir;
};

// Inside a death test: the log joins the error text on stderr, so that the
// expected pattern can match both.
inline void LogToStderr() {
    std::fflush(stdout);
    ::dup2(2, 1);
}
