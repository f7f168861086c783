#include "engine/Direct3d/D3dtex.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/3dcode/3Dmalloc.h"
#include "engine/Direct3d/D3dmain.h"
#include "engine/Direct3d/DDutil.h"
#include "engine/Direct3d/Tga.h"
#include "platform/fs.h"

LoadedTex* Textures = nullptr;
int nCreateTexturesWithMipmaps = 8;

namespace {

constexpr const char* kTextureCacheFile = "24bits\\textures.dat";

// The records of Textures by their key in small letters: a level's list of
// names is looked up without walking the list for each.
std::unordered_map<std::string, LoadedTex*> byKey;

std::string KeyOf(const char* path) {
    std::string k(path, strnlen(path, TEXTURE_PATH_SIZE));
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

// Releases the record's surfaces; a released texture must not pass for the one still bound.
void ReleaseSurfaces(LoadedTex* t) {
    if (t->lpSrcTexture) t->lpSrcTexture->Release();
    if (t->lpSrcTextureSurf) t->lpSrcTextureSurf->Release();
    t->lpSrcTexture = nullptr;
    t->lpSrcTextureSurf = nullptr;
    if (prevTexture == t) prevTexture = nullptr;
    if (CurrentActiveTexture == t) CurrentActiveTexture = nullptr;
}

// A record that holds no texture for good is no detail texture either.
void ReleaseRecord(LoadedTex* t) {
    ReleaseSurfaces(t);
    for (void*& slot : noiceTexture)
        if (slot == t) slot = nullptr;
}

bool Failed(LoadedTex* t, const char* name) {
    ReleaseRecord(t);
    std::printf("createtexture(%s) error!\n", name);
    return false;
}

// Loads the picture of the record's key into it; name is the name as requested.
// False, with the record left unusable, when it cannot.
bool LoadRecord(LoadedTex* t, const char* name);

}  // namespace

void RenameToExt(char* path, size_t size, const char* ext) {
    if (size == 0) return;
    std::string s(path, strnlen(path, size - 1));
    size_t dot = s.find('.');
    if (dot != std::string::npos) s.resize(dot);
    s += ".";
    s += ext;
    std::snprintf(path, size, "%s", s.c_str());
}

LoadedTex* D3DCreateTexture(const char* name, int) {
    if (!D3DRunning || !name || !name[0]) return nullptr;
    size_t keyLength = std::strcspn(name, ".");
    if (keyLength == 0) return nullptr;
    if (keyLength > TEXTURE_PATH_SIZE - 1) {
        std::printf("Texture name %.200s is longer than %d characters\n", name, TEXTURE_PATH_SIZE - 1);
        std::printf("createtexture(%.200s) error!\n", name);
        return nullptr;
    }
    char key[TEXTURE_PATH_SIZE] = {};
    std::memcpy(key, name, keyLength);
    auto known = byKey.find(KeyOf(key));
    if (known != byKey.end()) return known->second->NotUsed ? nullptr : known->second;

    auto* t = new (std::nothrow) LoadedTex{};
    if (!t) return nullptr;
    t->NotUsed = 1;
    std::memcpy(t->path, key, sizeof key);
    t->next = Textures;
    Textures = t;
    byKey[KeyOf(key)] = t;
    return LoadRecord(t, name) ? t : nullptr;
}

namespace {

bool LoadRecord(LoadedTex* t, const char* name) {
    int alpha = 0;
    IDirectDrawSurface4* surface = nullptr;
    if (D3DUseHW) {
        char picture[TEXTURE_PATH_SIZE + 4];
        std::snprintf(picture, sizeof picture, "%s.tga", t->path);
        surface = LoadFromTGACache(&alpha, kTextureCacheFile, picture, nCreateTexturesWithMipmaps);
        if (!surface && AddTGAToCache(kTextureCacheFile, picture))
            surface = LoadFromTGACache(&alpha, kTextureCacheFile, picture, nCreateTexturesWithMipmaps);
        if (!surface) {
            std::printf("Error open %s\n", picture);
            return Failed(t, name);
        }
    } else {
        char picture[TEXTURE_PATH_SIZE + 12];
        std::snprintf(picture, sizeof picture, "8bits\\%s", t->path);
        RenameToExt(picture, sizeof picture, "bmp");
        surface = DD4LoadBitmap(current.lpDD4, picture, 0, 0, &alpha);
        if (!surface) {
            std::printf("Error open %s\n", picture);
            return Failed(t, name);
        }
    }
    t->lpSrcTextureSurf = surface;
    if (alpha) t->Flags |= TEX_ALPHAMAP;
    if (surface->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&t->lpSrcTexture)) != DD_OK)
        return Failed(t, name);
    // Black is transparent wherever colour keying is on.
    if (!alpha) DD4SetColorKey(surface, RGB(0, 0, 0));
    if (!D3DUseHW) {
        // A picture with alpha is drawn through the palette whose black is see-through.
        if (surface->SetPalette(alpha ? current.lpAlphaPalette : current.lpDstPalette) != DD_OK) {
            std::printf("SetPalette fail\n");
            return Failed(t, name);
        }
        if (t->lpSrcTexture->GetHandle(current.lpD3DDevice2, &t->D3DTextureHandle) != DD_OK) {
            std::printf("Could not get handle\n");
            return Failed(t, name);
        }
    }
    t->hMatBack = AddMaterial(t->D3DTextureHandle);
    t->NotUsed = 0;
    return true;
}

}  // namespace

void D3DFreeTexture(LoadedTex* tex) {
    LoadedTex** link = &Textures;
    while (*link && *link != tex) link = &(*link)->next;
    if (!*link) return;
    *link = tex->next;
    byKey.erase(KeyOf(tex->path));
    ReleaseRecord(tex);
    delete tex;
}

void FreeTextures() {
    while (Textures) {
        LoadedTex* t = Textures;
        Textures = t->next;
        ReleaseRecord(t);
        delete t;
    }
    byKey.clear();
}

void ReleaseTextures() {
    for (LoadedTex* t = Textures; t; t = t->next) {
        if (t->NotUsed) continue;
        ReleaseSurfaces(t);
        t->NotUsed = 1;
        t->Flags |= TEX_RELOAD;
        t->D3DTextureHandle = 0;
        t->hMatBack = 0;
    }
}

void ReloadTextures() {
    if (!D3DRunning) return;
    for (LoadedTex* t = Textures; t; t = t->next) {
        if (!(t->Flags & TEX_RELOAD)) continue;
        t->Flags = static_cast<uint8_t>(t->Flags & ~(TEX_RELOAD | TEX_ALPHAMAP));
        LoadRecord(t, t->path);
    }
}

void SaveTextureCache(const char* path) {
    std::vector<uint8_t> image;
    for (const LoadedTex* t = Textures; t; t = t->next) {
        // A name of more than 12 characters has no room in the list.
        if (std::strlen(t->path) > TEXTURE_LIST_ENTRY - 1) continue;
        image.insert(image.end(), t->path, t->path + TEXTURE_LIST_ENTRY);
    }
    gfReplaceFile(path, image);
}

void LoadTextureCache(const char* path) {
    FILE* f = gfopen(path, "rb");
    if (!f) return;
    // No level uses more textures than the texture cache holds pictures: a
    // longer list is no list the game wrote, and it is not read.
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (size < 0 || size / TEXTURE_LIST_ENTRY > TEXTURE_CACHE_SLOTS || std::fseek(f, 0, SEEK_SET) != 0) {
        std::printf("LoadTextureCache() %s: %ld bytes, more names than the %d textures a level can have; not read\n",
                    path, size, TEXTURE_CACHE_SLOTS);
        std::fclose(f);
        return;
    }
    char entry[TEXTURE_LIST_ENTRY + 1];
    while (std::fread(entry, 1, TEXTURE_LIST_ENTRY, f) == TEXTURE_LIST_ENTRY) {
        entry[TEXTURE_LIST_ENTRY - 1] = 0;  // a name without terminator is cut to 12 characters
        D3DCreateTexture(entry, 0);
    }
    std::fclose(f);
}
