-- Importer of a Corvelle request inside DaVinci Resolve. It runs at every click on Workspace > Scripts > Corvelle,
-- reads nothing but PEDIDO above and what Resolve's scripting interface answers (menu scripts have no file access),
-- and marks what it imported: the project's mark in a Fusion preference and the request id on every timeline.

local CONFIABLES = { 23.976, 24, 25, 29.97, 30, 47.952, 48, 50, 59.94, 60 }

local function global(nombre)
  local ok, v = pcall(function() return _G[nombre] end)
  if ok then return v end
  return nil
end

local function conectar()
  local r = global("resolve")
  if r == nil then
    local f = global("Resolve")
    if type(f) == "function" then
      local ok, v = pcall(f)
      if ok then r = v end
    end
  end
  if r == nil then
    local bmd = global("bmd")
    if type(bmd) == "table" and bmd.scriptapp ~= nil then
      local ok, v = pcall(bmd.scriptapp, "Resolve")
      if ok then r = v end
    end
  end
  if r == nil then return nil, nil end
  local fu = global("fusion")
  if fu == nil then fu = global("fu") end
  if fu == nil then
    local ok, v = pcall(function() return r:Fusion() end)
    if ok then fu = v end
  end
  return r, fu
end

-- Marks are whole ";"-separated entries, compared as plain texts (a project name may hold pattern characters).
local function entre(marcas, marca)
  for e in string.gmatch(marcas, "[^;]+") do
    if e == marca then return true end
  end
  return false
end

-- The marks cut at the last whole entry within 4,000 bytes.
local function cortar(t)
  if #t <= 4000 then return t end
  if string.sub(t, 4001, 4001) == ";" then return string.sub(t, 1, 4000) end
  local s = string.sub(t, 1, 4000)
  local ultimo = nil
  local desde = 1
  while true do
    local j = string.find(s, ";", desde, true)
    if j == nil then break end
    ultimo = j
    desde = j + 1
  end
  if ultimo == nil then return "" end
  return string.sub(s, 1, ultimo)
end

local function libre(tomados, nombre)
  local elegido = nombre
  local k = 2
  while tomados[elegido] do
    elegido = nombre .. " v" .. k
    k = k + 1
  end
  tomados[elegido] = true
  return elegido
end

-- The number a rate reading starts with.
local function num(v)
  if v == nil then return nil end
  local m = string.match(tostring(v), "^%s*([%d%.]+)")
  if m == nil then return nil end
  return tonumber(m)
end

local function cerca(a, b) return math.abs(a - b) < 0.01 end

local function confiable(t)
  for _, c in ipairs(CONFIABLES) do
    if cerca(t, c) then return true end
  end
  return false
end

local function velocidad(v, df)
  local n = num(v)
  if n == nil then return tostring(v) end
  local t = string.format("%.3f", n)
  t = (string.gsub(t, "0+$", ""))
  t = (string.gsub(t, "%.$", ""))
  t = (string.gsub(t, "%.", function() return PEDIDO.aviso.coma end))
  if df ~= nil and (cerca(n, 29.97) or cerca(n, 59.94)) then
    if df then t = t .. PEDIDO.aviso.con_df else t = t .. PEDIDO.aviso.sin_df end
  end
  return t
end

-- Fills the "%s" of a text in order, taking the values as plain text.
local function formato(t, ...)
  local valores = { ... }
  local r, desde = "", 1
  for _, v in ipairs(valores) do
    local i = string.find(t, "%s", desde, true)
    if i == nil then break end
    r = r .. string.sub(t, desde, i - 1) .. v
    desde = i + 2
  end
  return r .. string.sub(t, desde)
end

local function leer(obj, clave)
  local ok, r = pcall(function() return obj:GetSetting(clave) end)
  if ok and r ~= nil and r ~= "" then return r end
  return nil
end

-- The project's rate when every reading agrees on a rate Resolve reports truly, and its drop frame when the
-- readings agree on it; nil for what is not certain.
local function actual(p, con_lineas)
  local tasas, dfs = {}, {}
  local function tasa(v)
    if v == nil then return end
    local n = num(v)
    if n ~= nil then table.insert(tasas, n) end
    if string.find(tostring(v), "DF", 1, true) then table.insert(dfs, true) end
  end
  local function df(v)
    if v ~= nil then table.insert(dfs, v == "1" or v == true) end
  end
  tasa(leer(p, "timelineFrameRate"))
  tasa(leer(p, "timelinePlaybackFrameRate"))
  df(leer(p, "timelineDropFrameTimecode"))
  if con_lineas then
    local ok, tl = pcall(function() return p:GetTimelineByIndex(1) end)
    if ok and tl ~= nil then
      tasa(leer(tl, "timelineFrameRate"))
      df(leer(tl, "timelineDropFrameTimecode"))
    end
  end
  if #tasas == 0 then return nil, nil end
  local primera = tasas[1]
  for _, t in ipairs(tasas) do
    if not confiable(t) or math.abs(t - primera) >= 0.01 then return nil, nil end
  end
  local d = nil
  for i, v in ipairs(dfs) do
    if i == 1 then
      d = v
    elseif d ~= v then
      d = nil
      break
    end
  end
  return primera, d
end

local function motivo(p, con_lineas, tomadas)
  local quiere = num(PEDIDO.fps)
  local tasa, d = actual(p, con_lineas)
  if not con_lineas then
    if tomadas["timelineFrameRate"] then return nil end
    if tasa ~= nil and quiere ~= nil and math.abs(tasa - quiere) < 0.01 then return nil end
    return formato(PEDIDO.aviso.fijar, velocidad(PEDIDO.fps, nil))
  end
  if tasa == nil then return nil end
  local importa = cerca(tasa, 29.97) or cerca(tasa, 59.94)
  local distinta = quiere == nil or math.abs(tasa - quiere) >= 0.01
  if distinta or (importa and d ~= nil and d ~= PEDIDO.df) then
    local dp = nil
    if importa then dp = d end
    return formato(PEDIDO.aviso.distinto, velocidad(tasa, dp), velocidad(PEDIDO.fps, PEDIDO.df))
  end
  return nil
end

-- SetSetting one key at a time first: an empty project given every setting at once stayed at 24 fps.
local function ajustar(p, lista)
  local tomadas = {}
  for _, kv in ipairs(lista) do
    local ok, r = pcall(function() return p:SetSetting(kv[1], kv[2]) end)
    if ok and r then
      tomadas[kv[1]] = true
    else
      pcall(function() return p:SetSettings({ [kv[1]] = kv[2] }) end)
    end
  end
  return tomadas
end

-- The warning is an empty root folder named by its text; repeated clicks leave one.
local function avisar(p, texto)
  local raiz = p:GetMediaPool():GetRootFolder()
  for _, f in ipairs(raiz:GetSubFolderList() or {}) do
    if f:GetName() == texto then return end
  end
  p:GetMediaPool():AddSubFolder(raiz, texto)
end

local function marcar(tl)
  pcall(function()
    local item = tl:GetMediaPoolItem()
    if item == nil then return end
    local ok, r = pcall(function() return item:SetThirdPartyMetadata({ [CLAVE] = PEDIDO.id }) end)
    if not (ok and r == true) then
      pcall(function() return item:SetThirdPartyMetadata(CLAVE, PEDIDO.id) end)
    end
  end)
end

local function marcada(tl)
  local ok, r = pcall(function()
    local item = tl:GetMediaPoolItem()
    if item == nil then return false end
    local md = item:GetThirdPartyMetadata()
    return type(md) == "table" and md[CLAVE] == PEDIDO.id
  end)
  return ok and r == true
end

-- The folder tree with its media; a folder's sequences queue after those of all its subfolders.
local function armar(mp, padre, nodos, creadas, cola)
  for _, nodo in ipairs(nodos) do
    local f = mp:AddSubFolder(padre, nodo.nombre)
    table.insert(creadas, f)
    if #nodo.archivos > 0 then
      mp:SetCurrentFolder(f)
      local rutas = {}
      for i, a in ipairs(nodo.archivos) do rutas[i] = a.ruta end
      local items = mp:ImportMedia(rutas) or {}
      for _, item in ipairs(items) do
        local ruta = item:GetClipProperty("File Path")
        for _, a in ipairs(nodo.archivos) do
          if a.ruta == ruta then
            if a.color ~= nil then item:SetClipColor(a.color) end
            if a.tc ~= nil then pcall(function() return item:SetClipProperty("Start TC", a.tc) end) end
            break
          end
        end
      end
    end
    armar(mp, f, nodo.carpetas, creadas, cola)
    for _, l in ipairs(nodo.lineas) do table.insert(cola, { linea = l, carpeta = f }) end
  end
end

local function importar(resolve, fu)
  local pm = resolve:GetProjectManager()
  local p = pm:GetCurrentProject()
  if p == nil then p = pm:CreateProject(PEDIDO.carpeta) end
  if p == nil then return end
  local marca = PEDIDO.id .. "@" .. tostring(p:GetName())
  local marcas = ""
  if fu ~= nil then
    local v = fu:GetPrefs(LLAVE)
    if type(v) == "string" then marcas = v end
  end
  if entre(marcas, marca) then return end

  local n = p:GetTimelineCount() or 0
  local lineas = {}
  for i = 1, n do
    local tl = p:GetTimelineByIndex(i)
    if marcada(tl) then return end
    lineas[tl:GetName()] = true
  end

  -- A project's rate cannot change once it has timelines.
  local tomadas = {}
  if n == 0 then
    local lista = { { "timelineFrameRate", PEDIDO.fps } }
    if PEDIDO.df then table.insert(lista, { "timelineDropFrameTimecode", "1" }) end
    table.insert(lista, { "timelineResolutionWidth", tostring(PEDIDO.ancho) })
    table.insert(lista, { "timelineResolutionHeight", tostring(PEDIDO.alto) })
    tomadas = ajustar(p, lista)
  end
  local razon = motivo(p, n > 0, tomadas)
  if razon ~= nil then
    avisar(p, razon)
    return
  end

  local mp = p:GetMediaPool()
  local raiz = mp:GetRootFolder()
  local carpetas = {}
  for _, f in ipairs(raiz:GetSubFolderList() or {}) do carpetas[f:GetName()] = true end
  local base = mp:AddSubFolder(raiz, libre(carpetas, PEDIDO.carpeta))
  local creadas, cola = { base }, {}
  armar(mp, base, PEDIDO.carpetas, creadas, cola)

  local elegida = nil
  for _, q in ipairs(cola) do
    mp:SetCurrentFolder(q.carpeta)
    local nombre = libre(lineas, q.linea.nombre)
    local tl = mp:ImportTimelineFromFile(q.linea.xml,
      { timelineName = nombre, importSourceClips = false, sourceClipsFolders = creadas })
    -- Duplicated clips are better than no timeline.
    if not tl then tl = mp:ImportTimelineFromFile(q.linea.xml, { timelineName = nombre }) end
    if tl then
      marcar(tl)
      if q.linea.nombre == PEDIDO.abrir or elegida == nil then elegida = tl end
    end
  end

  -- Importing the XML has been seen to reset drop frame.
  if n == 0 and PEDIDO.df then
    pcall(function() return p:SetSetting("timelineDropFrameTimecode", "1") end)
  end
  if elegida ~= nil then p:SetCurrentTimeline(elegida) end
  pcall(function() return resolve:OpenPage("edit") end)
  pcall(function() return pm:SaveProject() end)
  if fu ~= nil and elegida ~= nil then
    fu:SetPrefs(LLAVE, cortar(marca .. ";" .. marcas))
    fu:SavePrefs()
  end
end

local resolve, fu = conectar()
if resolve ~= nil then importar(resolve, fu) end
