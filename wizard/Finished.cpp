#include "wizard/Finished.h"

Finished::Finished()
{
    addPageComponents();
}

Finished::~Finished() = default;
