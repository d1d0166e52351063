#include "base/ComException.h"

void AfxThrowComException(qint32 hResult)
{
    throw new CComException(hResult);
}
