#pragma once

#include "theme/CorvaneTheme.h"

// The application's look: the embedded typeface becomes the theme's default
// sans-serif face, and the theme the desktop's default look-and-feel. Runs on
// the message thread before anything is measured or drawn, since a face
// switched later keeps the old face's spacing in what was laid out already.
void setUpAppearance (CorvaneTheme& theme);
