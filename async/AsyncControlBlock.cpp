#include "async/AsyncControlBlock.h"

#include "errors/Errors.h"

void AsyncControlBlock::throwIfCancelled() const
{
    if (isCancelled())
        throw TaskCancelledError ("async task is cancelled");
}
