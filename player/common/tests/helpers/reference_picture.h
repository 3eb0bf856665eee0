// Compares a window's picture with a reference picture kept in the source tree, whole, with a
// per-pixel tolerance on each colour channel. VELMO_UPDATE_REFERENCE=1 rewrites the reference.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <string>

::testing::AssertionResult MatchesReference(const QImage& picture, const std::string& name, int tolerance,
                                            const std::string& testTarget);
