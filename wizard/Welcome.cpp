#include "wizard/Welcome.h"

Welcome::Welcome()
{
    addPageComponents();
}

Welcome::~Welcome() = default;
