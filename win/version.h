/* The suite's version, product and company names, one for the three
   programs and the sample installer: their version resources take them
   from here, and the README's version line says the same (a test
   compares them). Read by the resource compiler. */
#ifndef TVX_WIN_VERSION_H
#define TVX_WIN_VERSION_H

#define TVX_PRODUCT_NAME "Tavrix"
#define TVX_VERSION_MAJOR 1
#define TVX_VERSION_MINOR 0
#define TVX_VERSION_PATCH 0
#define TVX_VERSION_TEXT "1.0.0"
#define TVX_COMPANY_NAME "Tavrix"
#define TVX_COPYRIGHT "Copyright (C) Tavrix"

#endif
