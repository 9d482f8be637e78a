/*
 * Shows the value delivered by a change event in the curve label, as text in the component's
 * locale.
 */
#include <bobbin/screen/bobbin.h>

namespace screen {

void Bobbin::KurvenEmpfang_Change(
    host::Variant& value, host::Variant&, host::Variant&, host::Variant&, host::Variant&)
{
    support::Procedure proc { m_component, "KurvenEmpfang_Change" };
    proc.run([&] { m_kurve.setCaption(host::toText(value, m_component.locale())); });
}

}
