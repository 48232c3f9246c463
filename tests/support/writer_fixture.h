// Where the writers' tests start from: no input picture whose name a save
// must avoid, a cleared bitmap, and a fresh folder to save into.
#pragma once

#include "imagefiles/safe_output.h"
#include "stereo/picture_buffers.h"
#include "support/subprocess.h"

#include <gtest/gtest.h>

#include <cstring>

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_protected_input("");
        std::memset(mono_bitmap, 0, BITMAP_BYTES);
    }
    void TearDown() override { std::memset(mono_bitmap, 0, BITMAP_BYTES); }

    TempDir dir;
};
