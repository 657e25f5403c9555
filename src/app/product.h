#pragma once
// Product settings, kept in one place. Included by the C++ sources and by the resource
// script, so plain #defines only.

#define QV_PRODUCT_TITLE "Quorvelline Access 数据库批量压缩工具"
#define QV_HOME_PAGE "http://www.quorvelline.com/?from=QuorvellineV100"
#define QV_VERSION_TEXT "1.0.0.0"
#define QV_VERSION_NUMBERS 1, 0, 0, 0
