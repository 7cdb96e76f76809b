// The type library widl makes from include/strandel.idl, read through Wine's
// OLE as .NET's importer or Python's comtypes read it, against what
// include/strandel.h declares in this process's architecture: the
// interfaces' methods in vtable order with COM's calling convention and
// parameters of the header's sizes (SIZE_T is pointer-sized), the records'
// layouts, and the two classes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/comptr.h"
#include "tests/wine/regsvr32.h"
// This program defines the identifiers itself, as an application does.
#include <initguid.h>
#include "include/strandel.h"
#include "tests/idl/declarations.h"

#ifndef STRANDEL_TYPELIB_UNIX_PATH
#error "the build passes the type library's path"
#endif

namespace {

// The parameter sizes of a COM method, in order.
template <typename T>
struct Parameters;
// Takes a pointer-to-member type apart to get at its parameter list. The primary template is only
// declared, so on x86 a method with another calling convention matches nothing here and fails to
// compile.
template <typename R, typename C, typename... A>
struct Parameters<R (STDMETHODCALLTYPE C::*)(A...)> {
    // One size per declared parameter, without the implicit `this`; a method with no parameters
    // gives an empty list.
    static std::vector<size_t> Sizes() { return {sizeof(A)...}; }
};

// A type description's attributes, released with it.
class TypeAttr {
public:
    // Keeps the raw pointer without a reference of its own, so `info` must outlive this object. If
    // GetTypeAttr fails, m_attr is null, the object tests false and the destructor releases
    // nothing.
    explicit TypeAttr(ITypeInfo* info) : m_info(info) {
        if (FAILED(info->GetTypeAttr(&m_attr))) m_attr = nullptr;
    }
    ~TypeAttr() {
        if (m_attr) m_info->ReleaseTypeAttr(m_attr);
    }
    // A copy would release the same attributes a second time.
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    // Test the object first: after a failed constructor this returns null.
    const TYPEATTR* operator->() const { return m_attr; }
    explicit operator bool() const { return m_attr != nullptr; }

private:
    ITypeInfo* m_info;
    TYPEATTR* m_attr = nullptr;
};

// Widens char by char, which is right for ASCII only; the identifiers it is given are ASCII.
std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

// The caller owns the BSTR that GetDocumentation hands out, so it is copied before it is freed. On
// failure the result is empty, which matches no expected name.
std::wstring MemberName(ITypeInfo* info, MEMBERID id) {
    BSTR name = nullptr;
    if (FAILED(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr)) || !name) return L"";
    std::wstring result = name;
    SysFreeString(name);
    return result;
}

// Bytes a value of the described type takes in this process (0: unknown).
size_t SizeOf(ITypeInfo* info, const TYPEDESC& type) {
    // Pointer-like types take the size of this process's pointers, 8 on x64 and 4 on x86; the
    // others have a fixed size.
    switch (type.vt) {
    case VT_PTR:
    case VT_UNKNOWN:
    case VT_INT_PTR:
    case VT_UINT_PTR:
        return sizeof(void*);
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_HRESULT:
        return 4;
    case VT_I8:
    case VT_UI8:
        return 8;
    case VT_USERDEFINED: {
        // An hreftype means something only to the type info it came from, so it is resolved
        // through `info`.
        ComPtr<ITypeInfo> ref;
        if (FAILED(info->GetRefTypeInfo(type.hreftype, ref.put()))) return 0;
        TypeAttr attr(ref.get());
        if (!attr) return 0;
        // An alias is followed to what it names, through `ref` this time, since the nested
        // description's own references belong to that type info.
        if (attr->typekind == TKIND_ALIAS) return SizeOf(ref.get(), attr->tdescAlias);
        return attr->cbSizeInstance;
    }
    default:
        // No parameter or field has size 0, so a type not handled above shows up as a failed size
        // comparison.
        return 0;
    }
}

// Gives each test an initialized COM and a freshly loaded library. Both lookups return null when
// they find nothing, so tests assert the pointer before using it.
class TypeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        const std::wstring path = WinePathOf(STRANDEL_TYPELIB_UNIX_PATH);
        // REGKIND_NONE loads the library without registering it, so the test leaves the registry
        // as it was.
        ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, m_lib.put()), S_OK);
    }
    void TearDown() override {
        // The library has to go before CoUninitialize; left to the member's destructor, its
        // release would come after COM is shut down.
        m_lib.reset();
        CoUninitialize();
    }

    ComPtr<ITypeInfo> ByGuid(REFGUID guid) {
        ComPtr<ITypeInfo> info;
        if (FAILED(m_lib->GetTypeInfoOfGuid(guid, info.put()))) info.reset();
        return info;
    }

    // Walks the library's types in index order and returns the first whose name matches exactly,
    // case included.
    ComPtr<ITypeInfo> ByName(const std::wstring& name) {
        for (UINT i = 0; i < m_lib->GetTypeInfoCount(); ++i) {
            BSTR found = nullptr;
            if (FAILED(m_lib->GetDocumentation(static_cast<INT>(i), &found, nullptr, nullptr,
                                               nullptr))) {
                continue;
            }
            // Compared before the string is freed; a null name never matches.
            const bool match = found && name == found;
            SysFreeString(found);
            ComPtr<ITypeInfo> info;
            if (match && SUCCEEDED(m_lib->GetTypeInfo(i, info.put()))) return info;
        }
        return nullptr;
    }

    ComPtr<ITypeLib> m_lib;
};

TEST_F(TypeLibrary, IsForThisArchitecture) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(m_lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    m_lib->ReleaseTLibAttr(attr);
}

// Each interface derives from IUnknown and has as many methods as the
// header's vtable beyond IUnknown's three.
TEST_F(TypeLibrary, DescribesEachInterfaceOnIUnknown) {
    struct Case {
        const char* name;
        const IID* iid;
        size_t ownMethods;
    };
    // Filled in two passes: the first adds a case per interface with a count of 0, the second adds
    // 1 to the case whose name equals the method's interface.
    std::vector<Case> cases;
#define INTERFACE(I, iid) cases.push_back({#I, &iid, 0});
    STRANDEL_INTERFACES(INTERFACE)
#undef INTERFACE
#define METHOD(I, m) \
    for (Case& c : cases) c.ownMethods += std::string(c.name) == #I;
    STRANDEL_METHODS(METHOD)
#undef METHOD
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ITypeInfo> info = ByGuid(*c.iid);
        ASSERT_TRUE(info);
        TypeAttr attr(info.get());
        ASSERT_TRUE(attr);
        EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
        EXPECT_EQ(attr->cFuncs, c.ownMethods);
        // In bytes, with IUnknown's three slots included: two own methods make (3 + 2) * 8 = 40 on
        // x64 and 20 on x86.
        EXPECT_EQ(attr->cbSizeVft, (3 + c.ownMethods) * sizeof(void*));
        ASSERT_EQ(attr->cImplTypes, 1);
        HREFTYPE base = 0;
        ASSERT_EQ(info->GetRefTypeOfImplType(0, &base), S_OK);
        ComPtr<ITypeInfo> baseInfo;
        ASSERT_EQ(info->GetRefTypeInfo(base, baseInfo.put()), S_OK);
        TypeAttr baseAttr(baseInfo.get());
        ASSERT_TRUE(baseAttr);
        EXPECT_TRUE(IsEqualGUID(baseAttr->guid, IID_IUnknown));
    }
}

// Each method at the header's slot, by name, stdcall, returning HRESULT,
// with the header's number of parameters and each of the header's size.
TEST_F(TypeLibrary, MethodsMatchTheHeadersSlotsAndParameters) {
    struct Method {
        const char* iface;
        const IID* iid;
        const char* name;
        std::vector<size_t> parameterSizes;
    };
    // `decltype(&I::m)` needs a method name that is not overloaded in its interface, or the
    // address would be ambiguous.
    std::vector<Method> methods;
#define METHOD(I, m) \
    methods.push_back({#I, &IID_##I, #m, Parameters<decltype(&I::m)>::Sizes()});
    STRANDEL_METHODS(METHOD)
#undef METHOD
    std::string previous;
    UINT index = 0;
    for (const Method& m : methods) {
        // The index starts over when the interface changes, so the list must keep an interface's
        // methods together and in slot order.
        if (previous != m.iface) index = 0;
        previous = m.iface;
        SCOPED_TRACE(std::string(m.iface) + "::" + m.name);
        ComPtr<ITypeInfo> info = ByGuid(*m.iid);
        ASSERT_TRUE(info);
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(index, &f), S_OK);
        EXPECT_EQ(MemberName(info.get(), f->memid), Widen(m.name));
        // oVft is a byte offset: the method at index 2 sits at (3 + 2) * 8 = 40 on x64, 20 on x86.
        EXPECT_EQ(static_cast<size_t>(f->oVft), (3 + index) * sizeof(void*));
        EXPECT_EQ(f->callconv, CC_STDCALL);
        EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
        // Asserted, not just expected, because the loop below indexes the library's parameter
        // array by the header's count.
        ASSERT_EQ(static_cast<size_t>(f->cParams), m.parameterSizes.size());
        for (size_t p = 0; p < m.parameterSizes.size(); ++p) {
            EXPECT_EQ(SizeOf(info.get(), f->lprgelemdescParam[p].tdesc), m.parameterSizes[p])
                << "parameter " << p;
        }
        // The description goes back to the type info that gave it, after its last use.
        info->ReleaseFuncDesc(f);
        ++index;
    }
}

// The records other languages build: the header's size, and each field by
// name at the header's offset with the header's size. AM_MEDIA_TYPE (for
// SetOutputMediaType) has the SDK's size.
TEST_F(TypeLibrary, RecordsHaveTheHeadersLayout) {
    struct Field {
        const char* record;
        const char* name;
        size_t offset;
        size_t size;
    };
    std::vector<Field> fields;
#define FIELD(T, m) fields.push_back({#T, #m, offsetof(T, m), sizeof(T::m)});
    STRANDEL_FIELDS(FIELD)
#undef FIELD
    struct Record {
        const char* name;
        size_t size;
    };
    const Record records[] = {
#define RECORD(T) {#T, sizeof(T)},
        STRANDEL_RECORDS(RECORD)
#undef RECORD
        {"_AMMediaType", sizeof(AM_MEDIA_TYPE)},
    };
    for (const Record& r : records) {
        SCOPED_TRACE(r.name);
        ComPtr<ITypeInfo> info = ByName(Widen(r.name));
        ASSERT_TRUE(info);
        TypeAttr attr(info.get());
        ASSERT_TRUE(attr);
        EXPECT_EQ(attr->typekind, TKIND_RECORD);
        EXPECT_EQ(attr->cbSizeInstance, r.size);
        UINT index = 0;
        for (const Field& f : fields) {
            // Skipped fields do not advance `index`, so it counts this record's fields alone and
            // their order in the list must be the declared one.
            if (std::string(f.record) != r.name) continue;
            SCOPED_TRACE(f.name);
            VARDESC* v = nullptr;
            ASSERT_EQ(info->GetVarDesc(index++, &v), S_OK);
            EXPECT_EQ(MemberName(info.get(), v->memid), Widen(f.name));
            // oInst holds a field's offset only for a per-instance variable.
            EXPECT_EQ(v->varkind, VAR_PERINSTANCE);
            EXPECT_EQ(v->oInst, f.offset);
            EXPECT_EQ(SizeOf(info.get(), v->elemdescVar.tdesc), f.size);
            info->ReleaseVarDesc(v);
        }
        // Catches a field the library has beyond the listed ones: with 2 listed and 3 described,
        // the loop passes but cVars is 3. A record without listed fields is checked for kind and
        // size only.
        if (index > 0) {
            EXPECT_EQ(attr->cVars, index) << "fields the lists do not know";
        }
    }
}

// The filter's class lists its interfaces, IStrandel first (the default);
// the property page's class is there too.
TEST_F(TypeLibrary, ClassesCarryTheHeadersIdentifiers) {
    ComPtr<ITypeInfo> filter = ByGuid(CLSID_Strandel);
    ASSERT_TRUE(filter);
    TypeAttr attr(filter.get());
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // The order matters: entry i is compared with the class's i-th interface, and entry 0 is the
    // one whose default flag is tested below.
    const IID* expected[] = {&IID_IStrandel, &IID_IVLStatus, &IID_IStrandelStats,
                             &IID_IStrandelFormats, &IID_IStrandelDelay};
    const UINT count = static_cast<UINT>(sizeof(expected) / sizeof(expected[0]));
    // An interface too many or too few stops the test here, before the loop asks for each by
    // index.
    ASSERT_EQ(attr->cImplTypes, static_cast<int>(count));
    for (UINT i = 0; i < count; ++i) {
        HREFTYPE ref = 0;
        ASSERT_EQ(filter->GetRefTypeOfImplType(i, &ref), S_OK);
        ComPtr<ITypeInfo> iface;
        ASSERT_EQ(filter->GetRefTypeInfo(ref, iface.put()), S_OK);
        TypeAttr ifaceAttr(iface.get());
        ASSERT_TRUE(ifaceAttr);
        EXPECT_TRUE(IsEqualGUID(ifaceAttr->guid, *expected[i])) << "interface " << i;
    }
    INT flags = 0;
    ASSERT_EQ(filter->GetImplTypeFlags(0, &flags), S_OK);
    // Tests the one bit, as other flags may be set beside it.
    EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);

    ComPtr<ITypeInfo> page = ByGuid(CLSID_StrandelPropertyPage);
    ASSERT_TRUE(page);
    TypeAttr pageAttr(page.get());
    ASSERT_TRUE(pageAttr);
    EXPECT_EQ(pageAttr->typekind, TKIND_COCLASS);
}

}  // namespace
