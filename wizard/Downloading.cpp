#include "wizard/Downloading.h"

Downloading::Downloading()
{
    addPageComponents();
}

Downloading::~Downloading() = default;
