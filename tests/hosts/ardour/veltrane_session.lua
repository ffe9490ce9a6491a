-- One Ardour session for one test case, run by ardour7-lua with the case file
-- (a Lua table the test writes, see ardour_host.cpp) and the step.
--
-- On the Dummy backend at the case's block size, "build" makes a session with
-- one MIDI track playing the instrument, sets the case's parameters by index,
-- draws its automation lanes, saves and closes the session and gives the
-- track's region the case's MIDI file; "play" loads the session and exports
-- it. Lines for the test start with "veltrane: "; everything else is Ardour's
-- own chatter.

io.stdout:setvbuf("line") -- lines printed before a crash still reach the test
local case = dofile(arg[1])

local function say(...)
	print("veltrane: " .. table.concat({...}, " "))
end

local function check(ok, what)
	if not ok then
		error("veltrane: " .. what, 0)
	end
end

local function start_engine()
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	check(backend and not backend:isnil(), "no Dummy backend (hide-dummy-backend in the configuration?)")
	backend:set_driver("Normal Speed")
	backend:set_device_name("Silence")
	backend:set_sample_rate(case.rate)
	backend:set_buffer_size(case.block)
	check(AudioEngine:start(false) == 0, "the Dummy backend did not start")
end

local function instrument(track)
	local proc = track:nth_plugin(0)
	check(not proc:isnil() and not proc:to_insert():isnil(), "the track has no plug-in")
	return proc
end

-- Every parameter as the plug-in answers it, one line each.
local function report_parameters(tag, proc)
	local count = proc:to_insert():plugin(0):parameter_count()
	for i = 0, count - 1 do
		local value = ARDOUR.LuaAPI.get_processor_param(proc, i)
		say(tag, i, string.format("%.9g", value))
	end
end

local function build()
	check(create_session(case.dir, case.name, case.rate), "create_session failed")
	local info = ARDOUR.LuaAPI.new_plugin_info(case.plugin_id, ARDOUR.PluginType[case.plugin_type])
	check(not info:isnil(), "Ardour knows no " .. case.plugin_type .. " plug-in " .. case.plugin_id)
	local tracks = Session:new_midi_track(
		ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
		true, info, nil, nil, 1, "Veltrane", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	check(tracks:size() == 1, "no MIDI track")
	local track = tracks:front():to_track()
	local proc = instrument(track)
	say("plugin", proc:display_name())

	-- Ardour 7's Lua has no MIDI import; bouncing the empty track gives a MIDI
	-- region over the whole session with a file source of its own, which
	-- import() below replaces by the case's file.
	local region = track:bounce_range(0, case.frames, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "notes")
	check(not region:isnil(), "bouncing an empty region failed")
	track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)

	for _, p in ipairs(case.params) do
		say("set", p[1], ARDOUR.LuaAPI.set_processor_param(proc, p[1], p[2]) and "1" or "0")
	end
	for _, lane in ipairs(case.lanes) do
		local list, curve = ARDOUR.LuaAPI.plugin_automation(proc, lane.index)
		check(not list:isnil(), "no automation for parameter " .. lane.index)
		-- Steps, each value held until the next point: Ardour keeps a lane in
		-- beat time, where two points a frame apart fall on one tick and a
		-- linear lane would ramp from one step to the next.
		curve:set_interpolation(Evoral.InterpolationStyle.Discrete)
		for _, point in ipairs(lane.points) do
			curve:add(Temporal.timepos_t(point[1]), point[2], false, true)
		end
		local control = proc:to_automatable():automation_control(
			Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, lane.index), false)
		control:set_automation_state(ARDOUR.AutoState.Play)
	end
	report_parameters("held", proc)

	-- (FileSource's own name() aborts in Ardour 7.3: the name comes from Source.)
	local source = region:source(0)
	local bounced = { name = source:name(), path = source:to_filesource():path() }
	Session:save_state("", false, false, false, false, false)
	return bounced
end

local function check_open(path, mode)
	local f = io.open(path, mode)
	check(f, "cannot open " .. path)
	return f
end

local function read_all(path)
	local f = check_open(path, "rb")
	local text = f:read("a")
	f:close()
	return text
end

local function escape(text)
	return (text:gsub("[%^%$%(%)%%%.%[%]%*%+%-%?]", "%%%0"))
end

-- What an import leaves in a session: the MIDI file in the session's
-- midifiles folder as the source of the region. The bounced source is renamed
-- to the case's file and loses its Empty flag, so Ardour reads the file itself.
local function import(bounced)
	local file = case.midi:match("[^/]+$")
	local folder = bounced.path:match("^(.*)/[^/]+$")
	local out = check_open(folder .. "/" .. file, "wb")
	out:write(read_all(case.midi))
	out:close()

	local session_file = case.dir .. "/" .. case.name .. ".ardour"
	local text = read_all(session_file)
	local changed
	text, changed = text:gsub('<Source name="' .. escape(bounced.name) .. '"[^>]*>', function(element)
		element = element:gsub('name="[^"]*"', 'name="' .. file .. '"', 1)
		return (element:gsub('flags="[^"]*"', 'flags=""', 1))
	end)
	check(changed == 1, "the bounced source is not in the session file")
	out = check_open(session_file, "wb")
	out:write(text)
	out:close()
end

local kept = {} -- what must not be collected before the process ends

local function play()
	check(load_session(case.dir, case.name), "load_session failed")
	say("block", Session:get_block_size())
	local route = Session:route_by_name("Veltrane")
	check(not route:isnil(), "the track is gone after loading")
	local track = route:to_track()
	local proc = instrument(track)
	report_parameters("restored", proc)

	local region
	for r in track:playlist():region_list():iter() do
		region = r
	end
	check(region, "the track has no region")
	local model = region:to_midiregion():model()
	say("notes", ARDOUR.LuaAPI.note_list(model):size())

	if case.out then
		local export = Session:simple_export()
		export:set_name("veltrane")
		export:set_folder(case.out)
		export:set_range(0, case.frames)
		check(export:set_preset(case.preset), "no export preset " .. case.preset)
		check(export:check_outputs(), "the master bus has no outputs to export")
		check(export:run_export(), "the export failed")
		say("exported")
		kept.export = export
	end
end

-- A track the Lua state still holds when the session closes is destroyed
-- after the engine, which crashes luasession on exit: the steps keep their
-- objects local, and they are collected before the session closes.
local function close()
	collectgarbage()
	close_session()
end

-- Making and playing the session are two runs, "build" then "play": the
-- second loads the session file as the first saved it and import() changed
-- it, and a run Ardour does not survive can be repeated alone.
local step = arg[2]
start_engine()
if step == "build" then
	local bounced = build()
	close()
	if case.midi then
		import(bounced)
	end
elseif step == "play" then
	play()
else
	error("veltrane: the second argument is build or play", 0)
end
say("done")
if step == "play" then
	-- Ardour 7.3 now and then frees an export's port channels twice when the
	-- export object goes, whatever the plug-in; nothing of this session is
	-- saved, so the step leaves without tearing it down.
	io.stdout:flush()
	os.exit(0)
end
close()
