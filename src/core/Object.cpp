#include "core/Object.h"

bool Object::operator==(const Object& other) const {
    // GetID is non-const in spirit for some subclasses (it may build the text
    // on demand), but never changes observable state.
    return GetID() == other.GetID();
}

long Object::SetClientData(const std::wstring& data) {
    m_clientData = data;
    return 0;
}
