/*
 * Instantiates the form-view host once for each view base, matching the header's extern
 * declarations.
 */
#include "controls/topics/CUIFormViewDialog.h"

template class CUIFormViewDialog<TVisualFormView>;
template class CUIFormViewDialog<CFormView>;
