/*
 * Gives the browser interface its out-of-line virtual destructor.
 */
#include "uResultBrowser.h"

IResultBrowser::~IResultBrowser() = default;
