#pragma once

#include "theme/CorvaneTheme.h"

// The application's look: the theme becomes the desktop's default
// look-and-feel, and the embedded typeface its default sans-serif face. Runs
// on the message thread before anything is measured or drawn, since a face
// switched later keeps the old face's spacing in what was laid out already.
void setUpAppearance (CorvaneTheme& theme);
