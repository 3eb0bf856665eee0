// Compares a window's picture with a reference picture kept in the source tree, whole: every
// pixel's red, green and blue within the stated tolerance of the reference. With
// VELMO_UPDATE_REFERENCE=1 the picture is first written as the new reference. On a failure
// the picture as shown is written under the build tree, and the message names it, the count
// of differing pixels and the command that regenerates the reference.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <string>

// reference: the picture's path from the source tree's root ("programs/corvane/tests/x.png");
// testPattern: the ctest name pattern that regenerates it.
::testing::AssertionResult MatchesReference(const QImage& picture, const std::string& reference,
                                            int tolerance, const std::string& testPattern);

// The same for a text kept beside a reference picture (the rectangles of a window's parts):
// equal whole, written first with VELMO_UPDATE_REFERENCE=1. reference: the path from the
// source tree's root.
::testing::AssertionResult MatchesReferenceText(const std::string& text, const std::string& reference);
