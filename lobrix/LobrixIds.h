// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

// The library's four fixed identities in registry form. They never change:
// pages create the control by its class identifier. The type library source
// and the two registration scripts are generated from these lines.
#define LOBRIX_LIBID_TEXT L"{5C3E8A71-2B94-4D06-A1F8-93D7E04B6C25}"
#define LOBRIX_IID_ISTROVAFILE_TEXT L"{8E14B6D2-7A35-4F9C-B208-1D6C5A93E470}"
#define LOBRIX_CLSID_STROVAFILE_TEXT L"{3F7A92C4-D615-4AB8-9E03-6B21C8D4F057}"
#define LOBRIX_APPID_TEXT L"{A2D05F68-91C3-4E7B-8B46-C07E19F2D3A8}"
