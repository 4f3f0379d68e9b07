-- A stand-in for DaVinci Resolve's Lua scripting interface that records every call. Run as
--   luajit resolve_falso.lua ESCENARIO.lua Corvelle.lua
-- The scenario file returns the starting state; the menu script runs `veces` times (one per click) against the
-- same state, like a menu script inside Resolve: without io and loadfile. Each call is one line on standard output,
-- "Method|arg|arg...", every byte outside printable ASCII (and "|", "\") written as \xHH; folders as their paths.

local escribir = io.write
local estado = dofile(arg[1])
local script = arg[2]

local function esc(s)
  return (string.gsub(s, "[%z\1-\31\127-\255|\\]", function(c) return string.format("\\x%02X", string.byte(c)) end))
end

local function valor(v)
  local t = type(v)
  if t == "string" then return esc(v) end
  if t == "table" then
    if v.__ruta ~= nil then return esc(v.__ruta) end
    if v.__nombre ~= nil then return "<" .. esc(v.__nombre) .. ">" end
    local claves = {}
    for k in pairs(v) do table.insert(claves, tostring(k)) end
    table.sort(claves)
    local partes = {}
    for _, k in ipairs(claves) do
      local x = v[k]
      if x == nil then x = v[tonumber(k)] end
      table.insert(partes, esc(k) .. "=" .. valor(x))
    end
    return "{" .. table.concat(partes, ",") .. "}"
  end
  return tostring(v)
end

local function registrar(nombre, ...)
  local partes = { nombre }
  local args = { ... }
  for i = 1, select("#", ...) do table.insert(partes, valor(args[i])) end
  escribir(table.concat(partes, "|"), "\n")
end

-- Folders
local function carpeta(nombre, padre)
  local f = { nombre = nombre, subs = {}, items = {} }
  f.__ruta = (padre and padre.__ruta ~= "/" and padre.__ruta or "") .. "/" .. nombre
  if padre == nil then f.__ruta = "/" end
  function f:GetName() return self.nombre end
  function f:GetSubFolderList() return self.subs end
  return f
end

local raiz = carpeta("", nil)
for _, n in ipairs(estado.carpetas_raiz or {}) do table.insert(raiz.subs, carpeta(n, raiz)) end

local function linea(t)
  t.__nombre = t.nombre
  t.ajustes = t.ajustes or {}
  function t:GetName() return self.nombre end
  function t:GetSetting(k) return self.ajustes[k] end
  function t:GetMediaPoolItem()
    local tl = self
    return {
      GetThirdPartyMetadata = function()
        if tl.marca == nil then return {} end
        return { CorvellePedido = tl.marca }
      end,
      SetThirdPartyMetadata = function(_, a, b)
        registrar("SetThirdPartyMetadata", tl.nombre, a, b)
        if type(a) == "table" then
          if estado.metadatos_viejos then return nil end
          tl.marca = a.CorvellePedido
        else
          tl.marca = b
        end
        return true
      end,
    }
  end
  return t
end

local proyecto = nil
local function nuevo_proyecto(p)
  p.timelines = p.timelines or {}
  for _, t in ipairs(p.timelines) do linea(t) end
  p.ajustes = p.ajustes or {}
  p.rechaza = p.rechaza or {}
  local mp = {}
  function mp:GetRootFolder() return raiz end
  function mp:AddSubFolder(padre, nombre)
    registrar("AddSubFolder", padre, nombre)
    local f = carpeta(nombre, padre)
    table.insert(padre.subs, f)
    return f
  end
  function mp:SetCurrentFolder(f) registrar("SetCurrentFolder", f) return true end
  function mp:ImportMedia(rutas)
    registrar("ImportMedia", rutas)
    local items = {}
    for _, r in ipairs(rutas) do
      table.insert(items, {
        GetClipProperty = function(_, k) if k == "File Path" then return r end end,
        SetClipColor = function(_, c) registrar("SetClipColor", r, c) return true end,
        SetClipProperty = function(_, k, v) registrar("SetClipProperty", r, k, v) return true end,
      })
    end
    return items
  end
  function mp:ImportTimelineFromFile(ruta, opciones)
    registrar("ImportTimelineFromFile", ruta, opciones)
    if (estado.importar_falla or 0) > 0 then
      estado.importar_falla = estado.importar_falla - 1
      return nil
    end
    local t = linea({ nombre = opciones.timelineName })
    table.insert(p.timelines, t)
    return t
  end
  function p:GetName() return self.nombre end
  function p:GetTimelineCount() return #self.timelines end
  function p:GetTimelineByIndex(i) return self.timelines[i] end
  function p:GetMediaPool() return mp end
  function p:SetSetting(k, v)
    registrar("SetSetting", k, v)
    if self.rechaza[k] then return false end
    self.ajustes[k] = v
    return true
  end
  function p:SetSettings(m) registrar("SetSettings", m) return false end
  function p:GetSetting(k) return self.ajustes[k] end
  function p:SetCurrentTimeline(t) registrar("SetCurrentTimeline", t) return true end
  return p
end
if estado.proyecto then proyecto = nuevo_proyecto(estado.proyecto) end

local pm = {}
function pm:GetCurrentProject() return proyecto end
function pm:CreateProject(nombre)
  registrar("CreateProject", nombre)
  proyecto = nuevo_proyecto({ nombre = nombre })
  return proyecto
end
function pm:SaveProject() registrar("SaveProject") return true end

local prefs = { ["Global.Corvelle.Importados"] = estado.marcas }
local fusion = {}
function fusion:GetPrefs(k) return prefs[k] end
function fusion:SetPrefs(k, v) registrar("SetPrefs", k, v) prefs[k] = v end
function fusion:SavePrefs() registrar("SavePrefs") end

local resolve = {}
function resolve:GetProjectManager() return pm end
function resolve:OpenPage(p) registrar("OpenPage", p) return true end
function resolve:Fusion() if estado.sin_fusion then return nil end return fusion end

_G.resolve = resolve
local ejecutar = dofile
io = nil
loadfile = nil
for vez = 1, estado.veces or 1 do
  escribir("-- clic ", vez, "\n")
  ejecutar(script)
end
